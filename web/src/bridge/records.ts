import type { ErrorRecord } from "../errors";

// The JSON forms of the records the page receives from the core.

export interface Me {
  email: string;
  prefix: string;
  /** Formatted by the server; never a number. */
  coins: string;
  isAdmin: boolean;
}

export interface LoginOutcome {
  twoFactorRequired: boolean;
}

export type Language = "es" | "en";

export interface LauncherInfo {
  discordRichPresence: boolean;
  version: string;
  startWithWindows: boolean;
  language: Language;
  configurationRecovered: boolean;
}

export interface News {
  slug: string;
  title: string;
  /** Only tested for presence: the image itself comes through "get_news_image". */
  imageUrl?: string | null;
  publishedAt?: string | null;
  category?: string | null;
  summary?: string | null;
}

export interface Status {
  online: boolean;
  maintenance: boolean;
  message?: string | null;
  news: News[];
  [key: string]: unknown;
}

export type WebPage = "recover" | "register" | "website" | "panel" | "discord";

export interface GameSettings {
  gameFolder: string | null;
  closeOnPlay: boolean;
  lowSpecTextures: boolean;
  lastAccountId?: string | null;
}

export type RowState = "waiting" | "active" | "complete" | "error";

/** The game client's updater status; a view reads only the fields it shows. */
export interface UpdateStatus {
  runId: number;
  revision: number;
  phase: string;
  clientAction?: string | null;
  retryAction?: string | null;
  downloadState?: RowState | null;
  verificationState?: RowState | null;
  verificationStage?: string | null;
  downloaded?: number;
  total?: number;
  downloadTotalKnown?: boolean;
  bytesPerSecond?: number;
  checkedFiles?: number;
  totalFiles?: number;
  verificationTotalKnown?: boolean;
  version?: string | null;
  error?: ErrorRecord | null;
  diagnostics?: unknown;
}

export type SelfUpdatePhase = "idle" | "checking" | "downloading" | "ready" | "installing" | "current" | "error";

export interface SelfUpdateStatus {
  revision: number;
  phase: SelfUpdatePhase;
  version: string | null;
  downloaded: number;
  total: number | null;
  error: ErrorRecord | null;
}

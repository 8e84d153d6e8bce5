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
  image?: string | null;
  publishedAt?: string | null;
  url?: string | null;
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

/** Records whose views are built elsewhere; their fields are read there. */
export type GameSettings = Record<string, unknown>;
export type UpdateStatus = Record<string, unknown>;
export type SelfUpdateStatus = Record<string, unknown>;

import { hasBridge, invoke, listen, type Unlisten } from "./transport";
import type {
  GameSettings,
  Language,
  LauncherInfo,
  LoginOutcome,
  Me,
  SelfUpdateStatus,
  Status,
  UpdateStatus,
  WebPage,
} from "./records";

export type FactorCode = { code: string } | { recoveryCode: string };
export type WindowAction = "close" | "minimize" | "drag";

// Nothing here checks the shape of an answer: the core writes these records,
// and a view reads only the fields it shows.
const call = <T>(command: string, args: Record<string, unknown> = {}) => invoke(command, args) as Promise<T>;

/** Ends a subscription; `ready` settles once the framework has it in place (or has refused it). */
export type Subscription = Unlisten & { readonly ready: Promise<void> };

/**
 * Subscribing may finish after the caller already gave up: the subscription is
 * then ended as soon as it exists, so no handler outlives its view.
 */
function subscribe<T>(event: string, handler: (payload: T) => void): Subscription {
  let ended = false;
  let stop: Unlisten | undefined;
  const ready = listen(event, (payload) => {
    if (!ended) handler(payload as T);
  }).then(
    (unlisten) => {
      if (ended) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
  const end = () => {
    if (ended) return;
    ended = true;
    stop?.();
  };
  return Object.assign(end, { ready });
}

/** A full verification reads every file again; a quick one trusts what the
 *  last run recorded. An assessment only finds out what an update would do. */
export interface UpdateJob {
  verification: "full" | "quick";
  work: "update" | "assess";
}

export const CommandBridge = {
  restore: (): Promise<boolean> =>
    hasBridge() ? call<boolean>("restore_session") : Promise.resolve(false),
  login: (email: string, password: string, remember: boolean) =>
    call<LoginOutcome>("login", { email, password, remember }),
  factor: (code: FactorCode) => call<unknown>("login_2fa", code),
  logout: () => call<unknown>("logout"),
  me: () => call<Me>("get_me"),
  openWeb: (page: WebPage) => call<unknown>("open_web", { page }),
  status: () => call<Status>("get_status"),
  newsImage: (slug: string) => call<string>("get_news_image", { slug }),
  openNews: (slug: string) => call<unknown>("open_news", { slug }),
  info: () => call<LauncherInfo>("launcher_info"),
  language: (language: Language): Promise<Language> =>
    hasBridge() ? call<Language>("set_language", { language }) : Promise.resolve(language),
  startup: (enabled: boolean) => call<boolean>("set_start_with_windows", { enabled }),
  discordPresence: (enabled: boolean) => call<boolean>("set_discord_presence", { enabled }),
  checkVersion: () => call<SelfUpdateStatus>("check_launcher_update"),
  launcherUpdateStatus: () => call<SelfUpdateStatus>("launcher_update_status"),
  installLauncherUpdate: () => call<unknown>("install_launcher_update"),
  licenses: () => call<string>("third_party_licenses"),
  closeOnPlay: (close: boolean) => call<GameSettings>("set_close_on_play", { close }),
  lowSpecTextures: (low: boolean) => call<GameSettings>("set_low_spec_textures", { low }),
  testSettings: () => call<GameSettings>("test_client_settings"),
  chooseTestFolder: () => call<GameSettings | null>("choose_test_client_folder"),
  testUpdate: ({ verification, work }: UpdateJob) =>
    call<unknown>("test_client_update", { full: verification === "full", assess: work === "assess" }),
  testStatus: () => call<UpdateStatus>("test_client_status"),
  testPause: (paused: boolean) => call<unknown>("test_client_pause", { paused }),
  testPlay: () => call<unknown>("test_client_play", { gameAccountId: null }),
  onTestUpdate: (handler: (status: UpdateStatus) => void) => subscribe("test_update_progress", handler),
  /** The K740 play's phases; "ended" once the last running client of the edition has ended. */
  onTestPlay: (handler: (phase: string) => void) => subscribe("test_play_progress", handler),
  onLauncherUpdateProgress: (handler: (status: SelfUpdateStatus) => void) =>
    subscribe("launcher_update_progress", handler),
  onExpired: (handler: () => void) => subscribe<unknown>("session_expired", () => handler()),
  window: (action: WindowAction): void => {
    if (!hasBridge()) return;
    const command =
      action === "close"
        ? "plugin:window|close"
        : action === "minimize"
          ? "plugin:window|minimize"
          : "plugin:window|start_dragging";
    // A window action that fails leaves the window as it was; there is nothing to show.
    invoke(command).catch(() => {});
  },
};

export type CommandBridgeApi = typeof CommandBridge;

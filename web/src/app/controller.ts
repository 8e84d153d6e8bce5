import type { CommandBridgeApi, FactorCode } from "../bridge/command-bridge";
import type { LauncherInfo, Me, SelfUpdateStatus, Status, WebPage } from "../bridge/records";
import { normalizeError, SESSION_EXPIRED, type ErrorRecord } from "../errors";
import { applyLanguage, languageChanges } from "../i18n/language";
import { documentVisibility, everyWhileShown, type PageVisibility } from "./visibility";

export type View = "boot" | "login" | "factor" | "main" | "offline";
export type Origin = "restore" | "login" | "factor" | "dashboard";
export type Modal = "settings" | "about" | null;

export interface AppState {
  readonly view: View;
  readonly busy: boolean;
  readonly error: ErrorRecord | null;
  readonly me: Me | null;
  readonly configBusy: boolean;
  readonly discordBusy: boolean;
  readonly status: Status | null;
  readonly statusLoaded: boolean;
  readonly statusAt: number;
  readonly info: LauncherInfo | null;
  readonly modal: Modal;
  readonly notice: string | null;
  /**
   * The address of the last sign-in until one succeeds or the player signs
   * out: the sign-in form opens with it again after a failure at the second
   * factor.
   */
  readonly email: string;
}

export const INITIAL_STATE: AppState = Object.freeze({
  view: "boot",
  busy: false,
  error: null,
  me: null,
  configBusy: false,
  discordBusy: false,
  status: null,
  statusLoaded: false,
  statusAt: 0,
  info: null,
  modal: null,
  notice: null,
  email: "",
});

export const STATUS_POLL_MS = 60_000;
export const STATUS_STALE_MS = 90_000;
/** A link that could not open says so for this long: nothing is left to put right. */
export const LINK_ERROR_MS = 6_000;

export type AppBridge = Pick<
  CommandBridgeApi,
  "restore" | "login" | "factor" | "logout" | "me" | "openWeb" | "status" | "info" | "onExpired" | "startup" | "discordPresence"
>;

export interface Clock {
  now(): number;
  every(ms: number, tick: () => void): () => void;
  after(ms: number, run: () => void): () => void;
}

const realClock: Clock = {
  now: () => Date.now(),
  every: (ms, tick) => {
    const id = setInterval(tick, ms);
    return () => clearInterval(id);
  },
  after: (ms, run) => {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
};

/** Where a failure of an auth step leads, as a pure rule. */
export function routeTarget(error: ErrorRecord, origin: Origin): { view: View; returnView?: Origin; keepMe: boolean } {
  if (error.offline || (origin === "dashboard" && error.code !== "SESSION_EXPIRED")) {
    return { view: "offline", returnView: origin, keepMe: true };
  }
  if (origin === "factor" && error.code === "FACTOR_INVALID") return { view: "factor", keepMe: true };
  return { view: "login", keepMe: false };
}

/**
 * The page's root state and the account life cycle. Commands answer in any
 * order: `authLock` keeps auth steps from overlapping, and every outcome is
 * applied only while `generation` still has the value its step began with.
 */
export class AppController {
  private current: AppState = INITIAL_STATE;
  private readonly listeners = new Set<(state: AppState) => void>();
  private authLock = false;
  private generation = 0;
  private returnView: Origin = "restore";
  private mounted = false;
  // Not part of the state: the views never show it, and each change of the
  // state renders the whole page again.
  private statusInFlight = false;
  private stopPoll: (() => void) | undefined;
  private stopExpired: (() => void) | undefined;
  private stopLinkError: (() => void) | undefined;

  constructor(
    private readonly bridge: AppBridge,
    private readonly clock: Clock = realClock,
    private readonly visibility: PageVisibility = documentVisibility,
  ) {}

  get state(): AppState {
    return this.current;
  }

  subscribe(listener: (state: AppState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<AppState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }

  private raise(): number {
    this.generation += 1;
    return this.generation;
  }

  private isCurrent(g: number): boolean {
    return this.mounted && this.generation === g;
  }

  start(): void {
    this.mounted = true;
    const changesAtStart = languageChanges();

    this.loadStatus();
    this.stopPoll = everyWhileShown(STATUS_POLL_MS, () => this.loadStatus(), this.clock, this.visibility);

    this.bridge.info().then(
      (info) => {
        if (!this.mounted) return;
        this.set({ info });
        if (info && (info.language === "es" || info.language === "en") && languageChanges() === changesAtStart) {
          applyLanguage(info.language);
        }
      },
      (failure) => {
        if (this.mounted) this.set({ error: normalizeError(failure) });
      },
    );

    this.stopExpired = this.bridge.onExpired(() => this.expire());

    void this.restoreAtStart();
  }

  private async restoreAtStart(): Promise<void> {
    const g = this.raise();
    let restored = false;
    try {
      const answer = await this.bridge.restore();
      if (!this.isCurrent(g)) return;
      if (answer === true) {
        restored = true;
        await this.loadProfile(g);
      } else {
        this.set({ view: "login" });
      }
    } catch (failure) {
      if (this.isCurrent(g)) this.routeError(failure, restored ? "dashboard" : "restore");
    }
  }

  stop(): void {
    this.mounted = false;
    this.stopPoll?.();
    this.stopPoll = undefined;
    this.stopLinkError?.();
    this.stopLinkError = undefined;
    this.raise();
    this.stopExpired?.();
    this.stopExpired = undefined;
  }

  private async loadProfile(g: number): Promise<void> {
    const me = await this.bridge.me();
    if (this.isCurrent(g)) this.set({ me, view: "main", error: null, email: "" });
  }

  private routeError(failure: unknown, origin: Origin): void {
    const error = normalizeError(failure);
    const target = routeTarget(error, origin);
    if (target.returnView) this.returnView = target.returnView;
    this.set(target.keepMe ? { error, view: target.view } : { error, view: target.view, me: null });
  }

  /** Runs one auth step under the lock; a step asked for while another runs is dropped. */
  private async locked(step: () => Promise<void>): Promise<void> {
    if (this.authLock) return;
    this.authLock = true;
    try {
      await step();
    } finally {
      this.authLock = false;
      if (this.mounted) this.set({ busy: false });
    }
  }

  signIn(email: string, password: string, remember: boolean): Promise<void> {
    return this.locked(async () => {
      this.set({ busy: true, error: null, email });
      const g = this.raise();
      let signedIn = false;
      try {
        const outcome = await this.bridge.login(email, password, remember);
        // A sign-in overtaken by an expiry or a newer step changes nothing,
        // not even by asking for the second factor.
        if (!this.isCurrent(g)) return;
        if (outcome?.twoFactorRequired === true) {
          this.set({ view: "factor" });
          return;
        }
        signedIn = true;
        await this.loadProfile(g);
      } catch (failure) {
        if (this.isCurrent(g)) this.routeError(failure, signedIn ? "dashboard" : "login");
      }
    });
  }

  submitFactor(code: string, isRecovery: boolean): Promise<void> {
    return this.locked(async () => {
      this.set({ busy: true, error: null });
      const g = this.raise();
      let signedIn = false;
      const answer: FactorCode = isRecovery ? { recoveryCode: code } : { code };
      try {
        await this.bridge.factor(answer);
        if (!this.isCurrent(g)) return;
        signedIn = true;
        await this.loadProfile(g);
      } catch (failure) {
        if (this.isCurrent(g)) this.routeError(failure, signedIn ? "dashboard" : "factor");
      }
    });
  }

  signOut(): Promise<void> {
    return this.locked(async () => {
      this.set({ busy: true });
      this.raise();
      try {
        await this.bridge.logout();
        if (this.mounted) this.set({ me: null, view: "login", modal: null, error: null, email: "" });
      } catch (failure) {
        if (this.mounted) this.set({ error: normalizeError(failure) });
      }
    });
  }

  retryOffline(): Promise<void> {
    if (this.authLock) return Promise.resolve();
    const origin = this.returnView;
    this.set({ error: null });
    if (origin === "login" || origin === "factor") {
      this.set({ view: origin });
      return Promise.resolve();
    }
    return this.locked(async () => {
      this.set({ busy: true });
      const g = this.raise();
      try {
        const restored = await this.bridge.restore();
        if (!this.isCurrent(g)) return;
        if (restored === true) await this.loadProfile(g);
        else this.set({ view: "login" });
      } catch (failure) {
        if (this.isCurrent(g)) this.routeError(failure, origin);
      }
    });
  }

  expire(): void {
    if (!this.mounted) return;
    this.raise();
    this.set({ view: "login", me: null, modal: null, error: { ...SESSION_EXPIRED } });
  }

  openWeb(page: WebPage): void {
    this.bridge.openWeb(page).catch((failure) => this.linkFailed(failure));
  }

  /** A site or news link that did not open: its error goes by itself unless another took its place. */
  linkFailed(failure: unknown): void {
    if (!this.mounted) return;
    const error = normalizeError(failure);
    this.set({ error });
    this.stopLinkError?.();
    this.stopLinkError = this.clock.after(LINK_ERROR_MS, () => {
      this.stopLinkError = undefined;
      if (this.mounted && this.current.error === error) this.set({ error: null });
    });
  }

  /** "Inicio": on the dashboard it only closes a dialog; elsewhere it opens the site. */
  home(): void {
    if (this.state.view === "main" && this.state.me) this.set({ modal: null });
    else this.openWeb("website");
  }

  /** Opening or closing a dialog also clears the last update-check notice. */
  setModal(modal: Modal): void {
    this.set({ modal, notice: null });
  }

  async setDiscordPresence(enabled: boolean): Promise<void> {
    if (this.current.discordBusy) return;
    this.set({ discordBusy: true, error: null });
    try {
      const stored = await this.bridge.discordPresence(enabled);
      const info = this.current.info;
      if (this.mounted && info) this.set({ info: { ...info, discordRichPresence: stored === true } });
    } catch (failure) {
      if (this.mounted) this.set({ error: normalizeError(failure) });
    } finally {
      if (this.mounted) this.set({ discordBusy: false });
    }
  }

  /** The box follows only the state read back: a refusal leaves it as it was. */
  async setStartWithWindows(enabled: boolean): Promise<void> {
    if (this.current.configBusy) return;
    this.set({ configBusy: true, error: null });
    try {
      const stored = await this.bridge.startup(enabled);
      const info = this.current.info;
      if (this.mounted && info) this.set({ info: { ...info, startWithWindows: stored === true } });
    } catch (failure) {
      if (this.mounted) this.set({ error: normalizeError(failure) });
    } finally {
      if (this.mounted) this.set({ configBusy: false });
    }
  }

  /** "Buscar actualizaciones": the notice says whether anything is left to do here. */
  async checkLauncherUpdate(check: () => Promise<SelfUpdateStatus | undefined>): Promise<void> {
    if (this.current.configBusy) return;
    this.set({ configBusy: true, error: null, notice: null });
    try {
      const answer = await check();
      if (this.mounted) {
        this.set({
          notice:
            answer?.phase === "current"
              ? "Tu launcher está actualizado."
              : "La actualización se gestiona desde el aviso del launcher.",
        });
      }
    } catch (failure) {
      if (this.mounted) this.set({ error: normalizeError(failure) });
    } finally {
      if (this.mounted) this.set({ configBusy: false });
    }
  }

  loadStatus(): void {
    if (this.statusInFlight) return;
    this.statusInFlight = true;
    this.bridge.status().then(
      (status) => {
        this.statusInFlight = false;
        if (this.mounted) this.set({ statusAt: this.clock.now(), status, statusLoaded: true });
      },
      () => {
        this.statusInFlight = false;
        if (this.mounted) this.set({ status: null });
      },
    );
  }

  /** The status a view may show: none once the last good one is older than the stale limit. */
  shownStatus(now = this.clock.now()): Status | null {
    const { statusAt, status } = this.current;
    return statusAt !== 0 && now - statusAt > STATUS_STALE_MS ? null : status;
  }
}

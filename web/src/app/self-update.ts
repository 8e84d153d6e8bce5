import type { CommandBridgeApi } from "../bridge/command-bridge";
import type { SelfUpdateStatus } from "../bridge/records";
import { normalizeError } from "../errors";

export type SelfUpdateBridge = Pick<
  CommandBridgeApi,
  "onLauncherUpdateProgress" | "launcherUpdateStatus" | "checkVersion" | "installLauncherUpdate" | "onTestPlay"
>;

export interface SelfUpdateState {
  readonly state: SelfUpdateStatus | null;
  readonly hidden: boolean;
  readonly installing: boolean;
}

/**
 * The page's view of the launcher's own update, for the life of the page.
 * Records are ordered by revision alone; checks and installs share one
 * in-flight mark so that a check never overlaps an install.
 */
export class SelfUpdateController {
  private current: SelfUpdateState = { state: null, hidden: false, installing: false };
  private readonly listeners = new Set<(state: SelfUpdateState) => void>();
  private lastRevision = -1;
  private inFlight = false;
  private alive = false;
  private unsubscribe: (() => void) | undefined;
  private stopPlayEvents: (() => void) | undefined;

  constructor(private readonly bridge: SelfUpdateBridge) {}

  get state(): SelfUpdateState {
    return this.current;
  }

  subscribe(listener: (state: SelfUpdateState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<SelfUpdateState>): void {
    if (!this.alive) return;
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }

  accept(record: SelfUpdateStatus | null | undefined): void {
    if (!this.alive || !record || typeof record.revision !== "number" || !(record.revision > this.lastRevision)) return;
    const last = this.current.state;
    const reappear =
      (record.version ?? null) !== (last?.version ?? null) || (record.phase === "ready" && last?.phase !== "ready");
    this.lastRevision = record.revision;
    this.set(reappear ? { state: record, hidden: false } : { state: record });
  }

  async start(): Promise<void> {
    this.alive = true;
    // "Close every client first" is an install's own refusal, held only
    // here: once the last client has ended it no longer holds.
    this.stopPlayEvents = this.bridge.onTestPlay((phase) => {
      const state = this.current.state;
      if (phase === "ended" && state?.error?.code === "LAUNCHER_UPDATE_GAME_RUNNING") this.set({ state: { ...state, error: null } });
    });
    const subscription = this.bridge.onLauncherUpdateProgress((record) => this.accept(record));
    this.unsubscribe = subscription;
    await subscription.ready;
    try {
      this.accept(await this.bridge.launcherUpdateStatus());
    } catch {
      // The next event or check fills the state.
    }
  }

  stop(): void {
    this.alive = false;
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    this.stopPlayEvents?.();
    this.stopPlayEvents = undefined;
  }

  dismiss(): void {
    this.set({ hidden: true });
  }

  /** Resolves with no answer while another check or install runs; a failure goes to the caller. */
  async check(): Promise<SelfUpdateStatus | undefined> {
    this.set({ hidden: false });
    if (this.inFlight) return undefined;
    this.inFlight = true;
    try {
      const answer = await this.bridge.checkVersion();
      this.accept(answer);
      return answer;
    } finally {
      this.inFlight = false;
    }
  }

  async install(): Promise<void> {
    if (this.inFlight || this.current.state?.phase !== "ready") return;
    this.inFlight = true;
    this.set({ installing: true });
    try {
      await this.bridge.installLauncherUpdate();
    } catch (failure) {
      const state = this.current.state;
      if (state) this.set({ state: { ...state, error: normalizeError(failure) } });
    } finally {
      this.inFlight = false;
      this.set({ installing: false });
    }
  }
}

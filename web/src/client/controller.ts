import type { CommandBridgeApi } from "../bridge/command-bridge";
import type { GameSettings, UpdateStatus } from "../bridge/records";
import { normalizeError } from "../errors";
import { hasFolder, isActive, mainButtonState, newer, updateArguments, type ButtonKind, type ClientState } from "./rules";

export type ClientBridge = Pick<
  CommandBridgeApi,
  "testSettings" | "testStatus" | "chooseTestFolder" | "testUpdate" | "testPause" | "testPlay" | "lowSpecTextures" | "onTestUpdate" | "onTestPlay"
>;

export interface Timers {
  after(ms: number, run: () => void): () => void;
}

const realTimers: Timers = {
  after: (ms, run) => {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
};

export const PLAY_COOLDOWN_MS = 2_500;

export const INITIAL_CLIENT: ClientState = Object.freeze({
  settings: null,
  progress: null,
  working: false,
  launching: false,
  coolingDown: false,
  started: false,
  textureBusy: false,
  error: null,
  reloads: 0,
});

/**
 * The game client card's state and every operation the card offers. The core
 * answers and emits in any order: status records pass through one merge, and
 * each operation refuses to start while a conflicting one runs.
 */
export class ClientController {
  private current: ClientState = INITIAL_CLIENT;
  private readonly listeners = new Set<(state: ClientState) => void>();
  private alive = false;
  private load = 0;
  private unsubscribe: (() => void) | undefined;
  private stopPlayEvents: (() => void) | undefined;
  private cancelCooldown: (() => void) | undefined;
  private pausing = false;
  private maintenance = false;

  constructor(
    private readonly bridge: ClientBridge,
    private readonly timers: Timers = realTimers,
  ) {}

  get state(): ClientState {
    return this.current;
  }

  subscribe(listener: (state: ClientState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<ClientState>): void {
    if (!this.alive) return;
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }

  /** Whether the shown server status says maintenance; it only holds JUGAR back. */
  setMaintenance(flag: boolean): void {
    this.maintenance = flag;
  }

  merge(status: UpdateStatus): void {
    if (this.alive && status && newer(this.current.progress, status)) this.set({ progress: status });
  }

  start(): void {
    this.alive = true;
    // The core tells when the last client has ended; the card then no
    // longer says it runs. An end told while a play is asked for is an
    // earlier client's: the core holds it back until a launch has settled.
    this.stopPlayEvents = this.bridge.onTestPlay((phase) => {
      if (phase === "ended") this.set({ started: false });
    });
    void this.initialLoad();
  }

  stop(): void {
    this.alive = false;
    this.load += 1;
    this.cancelCooldown?.();
    this.cancelCooldown = undefined;
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    this.stopPlayEvents?.();
    this.stopPlayEvents = undefined;
  }

  private async initialLoad(): Promise<void> {
    const load = ++this.load;
    this.unsubscribe?.();
    const subscription = this.bridge.onTestUpdate((status) => this.merge(status));
    this.unsubscribe = subscription;
    await subscription.ready;
    if (load !== this.load) return;
    try {
      const [settings, status] = await Promise.all([this.bridge.testSettings(), this.bridge.testStatus()]);
      if (load !== this.load) return;
      this.set({ settings });
      this.merge(status);
    } catch (failure) {
      if (load === this.load) this.set({ error: normalizeError(failure), settings: null });
    }
  }

  retryLoad(): void {
    if (!this.alive) return;
    this.set({ error: null, reloads: this.current.reloads + 1 });
    void this.initialLoad();
  }

  setSettings(settings: GameSettings): void {
    this.set({ settings });
  }

  private async refresh(): Promise<void> {
    const status = await this.bridge.testStatus();
    this.merge(status);
  }

  /** One at a time; a press while one runs is dropped, not queued. */
  private async guarded(body: () => Promise<void>): Promise<void> {
    if (this.current.working || !this.alive) return;
    this.set({ working: true, error: null });
    try {
      await body();
    } catch (failure) {
      this.set({ error: normalizeError(failure) });
    }
    try {
      await this.refresh();
    } catch (failure) {
      this.set({ error: normalizeError(failure) });
    }
    this.set({ working: false });
  }

  /** False when the player cancelled the folder dialog: the operation then ends quietly. */
  private async ensureFolder(): Promise<boolean> {
    if (hasFolder(this.current)) return true;
    const settings = await this.bridge.chooseTestFolder();
    if (!settings) return false;
    this.set({ settings });
    await this.refresh();
    return true;
  }

  private get blocked(): boolean {
    return isActive(this.current) || this.current.working || this.current.launching;
  }

  /**
   * The main button. `aimedAt` is what it offered when the press began: a
   * press that ends on another offer does nothing.
   */
  primary(aimedAt?: ButtonKind): Promise<void> {
    const button = mainButtonState(this.current, this.maintenance);
    if (!button.enabled || (aimedAt !== undefined && aimedAt !== button.kind)) return Promise.resolve();
    switch (button.kind) {
      case "pause":
        return this.pause(true);
      case "resume":
        return this.pause(false);
      case "play":
        return this.play();
      default:
        return this.guarded(async () => {
          if (!(await this.ensureFolder())) return;
          this.set({ started: false });
          await this.bridge.testUpdate(updateArguments(this.current.progress));
        });
    }
  }

  /** Runs beside the update job it pauses; it never takes `working`. */
  async pause(paused: boolean): Promise<void> {
    if (this.pausing || !this.alive) return;
    this.pausing = true;
    try {
      await this.bridge.testPause(paused);
      await this.refresh();
    } catch (failure) {
      this.set({ error: normalizeError(failure) });
    } finally {
      this.pausing = false;
    }
  }

  async play(): Promise<void> {
    const s = this.current;
    if (s.working || s.launching || s.coolingDown || !this.alive) return;
    this.set({ launching: true });
    await this.guarded(async () => {
      await this.bridge.testPlay();
      this.set({ started: true });
    });
    this.set({ launching: false, coolingDown: true });
    this.cancelCooldown?.();
    this.cancelCooldown = this.timers.after(PLAY_COOLDOWN_MS, () => {
      this.cancelCooldown = undefined;
      this.set({ coolingDown: false });
    });
  }

  repair(): Promise<void> {
    if (this.blocked) return Promise.resolve();
    return this.guarded(async () => {
      if (!(await this.ensureFolder())) return;
      this.set({ started: false });
      await this.bridge.testUpdate({ verification: "full", work: "update" });
    });
  }

  chooseFolder(): Promise<void> {
    if (this.blocked) return Promise.resolve();
    return this.guarded(async () => {
      const settings = await this.bridge.chooseTestFolder();
      if (settings) this.set({ settings, started: false });
    });
  }

  async setLowTextures(): Promise<void> {
    const s = this.current;
    if (s.textureBusy || this.blocked || !s.settings || !this.alive) return;
    this.set({ textureBusy: true, error: null });
    try {
      const settings = await this.bridge.lowSpecTextures(!s.settings.lowSpecTextures);
      this.set({ settings });
      if (typeof settings?.gameFolder === "string" && settings.gameFolder !== "") {
        await this.guarded(() => this.bridge.testUpdate({ verification: "quick", work: "assess" }).then(() => {}));
      }
    } catch (failure) {
      this.set({ error: normalizeError(failure) });
    } finally {
      this.set({ textureBusy: false });
    }
  }
}

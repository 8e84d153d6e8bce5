import { describe, expect, it } from "vitest";
import type { SelfUpdateStatus } from "../bridge/records";
import { SelfUpdateController, type SelfUpdateBridge } from "./self-update";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const record = (revision: number, patch: Partial<SelfUpdateStatus> = {}): SelfUpdateStatus => ({
  revision,
  phase: "downloading",
  version: "0.2.0",
  downloaded: 0,
  total: null,
  error: null,
  ...patch,
});

function fake(answers: Partial<Record<keyof SelfUpdateBridge, () => Promise<unknown>>> = {}) {
  let emit: ((s: SelfUpdateStatus) => void) | undefined;
  let play: ((phase: string) => void) | undefined;
  const calls: string[] = [];
  const bridge = {
    onLauncherUpdateProgress: (handler: (s: SelfUpdateStatus) => void) => {
      emit = handler;
      return Object.assign(() => {}, { ready: Promise.resolve() });
    },
    onTestPlay: (handler: (phase: string) => void) => {
      play = handler;
      return Object.assign(() => void (play = undefined), { ready: Promise.resolve() });
    },
    launcherUpdateStatus: () => (calls.push("status"), answers.launcherUpdateStatus?.() ?? Promise.reject("none")),
    checkVersion: () => (calls.push("check"), answers.checkVersion?.() ?? Promise.resolve(record(50, { phase: "current" }))),
    installLauncherUpdate: () => (calls.push("install"), answers.installLauncherUpdate?.() ?? Promise.resolve(null)),
  } as unknown as SelfUpdateBridge;
  const controller = new SelfUpdateController(bridge);
  return { controller, calls, emit: (s: SelfUpdateStatus) => emit?.(s), play: (phase: string) => play?.(phase) };
}

describe("accepting records", () => {
  it("orders by revision alone, and shows a dismissed notice again on a new version or the first ready", async () => {
    const f = fake({ launcherUpdateStatus: () => Promise.resolve(record(2)) });
    await f.controller.start();
    expect(f.controller.state.state?.revision).toBe(2);
    f.emit(record(1, { phase: "ready" }));
    f.emit(record(2, { phase: "ready" }));
    expect(f.controller.state.state?.phase).toBe("downloading");

    f.controller.dismiss();
    f.emit(record(3, { downloaded: 10 }));
    expect(f.controller.state.hidden).toBe(true);
    f.emit(record(4, { phase: "ready" }));
    expect(f.controller.state.hidden).toBe(false);
    f.controller.dismiss();
    f.emit(record(5, { phase: "ready" }));
    expect(f.controller.state.hidden).toBe(true);
    f.emit(record(6, { phase: "ready", version: "0.3.0" }));
    expect(f.controller.state.hidden).toBe(false);
  });

  it("ignores a failed first read, and everything after it stops", async () => {
    const f = fake();
    await f.controller.start();
    expect(f.controller.state.state).toBeNull();
    f.controller.stop();
    f.emit(record(9));
    expect(f.controller.state.state).toBeNull();
  });
});

describe("check and install", () => {
  it("share one in-flight mark; a check always shows the notice again", async () => {
    let answer!: (s: SelfUpdateStatus) => void;
    const f = fake({ checkVersion: () => new Promise((r) => (answer = r)) });
    await f.controller.start();
    f.emit(record(1, { phase: "ready" }));
    f.controller.dismiss();
    const first = f.controller.check();
    expect(f.controller.state.hidden).toBe(false);
    expect(await f.controller.check()).toBeUndefined();
    await f.controller.install();
    expect(f.calls.filter((c) => c !== "status")).toEqual(["check"]);
    answer(record(2, { phase: "ready" }));
    expect((await first)?.revision).toBe(2);
  });

  it("installs only from ready; a failure stays in the record with the phase unchanged", async () => {
    const f = fake({ installLauncherUpdate: () => Promise.reject({ code: "LAUNCHER_UPDATE_BUSY", message: "m" }) });
    await f.controller.start();
    f.emit(record(1));
    await f.controller.install();
    expect(f.calls).not.toContain("install");
    f.emit(record(2, { phase: "ready" }));
    const running = f.controller.install();
    expect(f.controller.state.installing).toBe(true);
    await running;
    expect(f.controller.state).toMatchObject({ installing: false, state: { phase: "ready", error: { code: "LAUNCHER_UPDATE_BUSY" } } });
    await settle();
  });

  it("an install refused while a game client runs stops saying so once the last client has ended", async () => {
    let refusal = "LAUNCHER_UPDATE_GAME_RUNNING";
    const f = fake({ installLauncherUpdate: () => Promise.reject({ code: refusal, message: "m" }) });
    await f.controller.start();
    f.emit(record(1, { phase: "ready" }));
    await f.controller.install();
    expect(f.controller.state.state?.error?.code).toBe("LAUNCHER_UPDATE_GAME_RUNNING");
    f.play("settled");
    expect(f.controller.state.state?.error?.code).toBe("LAUNCHER_UPDATE_GAME_RUNNING");
    f.play("ended");
    expect(f.controller.state).toMatchObject({ state: { revision: 1, phase: "ready", error: null } });

    // Any other refusal is not the game's to lift.
    refusal = "LAUNCHER_UPDATE_BUSY";
    await f.controller.install();
    f.play("ended");
    expect(f.controller.state.state?.error?.code).toBe("LAUNCHER_UPDATE_BUSY");
  });

  it("passes a failed check to the caller and frees the mark", async () => {
    const f = fake({ checkVersion: () => Promise.reject("down") });
    await f.controller.start();
    await expect(f.controller.check()).rejects.toBe("down");
    f.emit(record(1, { phase: "ready" }));
    await f.controller.install();
    expect(f.calls).toContain("install");
  });
});

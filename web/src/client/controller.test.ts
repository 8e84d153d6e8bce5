import { describe, expect, it } from "vitest";
import type { UpdateStatus } from "../bridge/records";
import { ClientController, PLAY_COOLDOWN_MS, type ClientBridge } from "./controller";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const status = (patch: Partial<UpdateStatus> = {}): UpdateStatus => ({ runId: 1, revision: 1, phase: "idle", ...patch });
const FOLDER = { gameFolder: "D:\\Marlin", closeOnPlay: false, lowSpecTextures: false };

/** A bridge that answers from a table at once and logs every call. */
function fake(answers: Partial<Record<keyof ClientBridge, (...args: unknown[]) => unknown>> = {}) {
  const calls: [string, ...unknown[]][] = [];
  let handler: ((s: UpdateStatus) => void) | undefined;
  let playHandler: ((phase: string) => void) | undefined;
  let unsubscribed = 0;
  const table: Record<string, (...args: unknown[]) => unknown> = {
    testSettings: () => FOLDER,
    testStatus: () => status({ clientAction: "verify" }),
    chooseTestFolder: () => FOLDER,
    testUpdate: () => null,
    testPause: () => null,
    testPlay: () => null,
    lowSpecTextures: (low) => ({ ...FOLDER, lowSpecTextures: low }),
    ...answers,
  };
  const bridge = new Proxy({} as ClientBridge, {
    get: (_, name: string) =>
      name === "onTestUpdate"
        ? (h: (s: UpdateStatus) => void) => {
            handler = h;
            return Object.assign(() => void (unsubscribed += 1), { ready: Promise.resolve() });
          }
        : name === "onTestPlay"
          ? (h: (phase: string) => void) => {
              playHandler = h;
              return Object.assign(() => void (playHandler = undefined), { ready: Promise.resolve() });
            }
          : async (...args: unknown[]) => {
            calls.push([name, ...args]);
            return table[name]!(...args);
          },
  });
  const timers: (() => void)[] = [];
  const controller = new ClientController(bridge, { after: (_ms, run) => (timers.push(run), () => timers.splice(timers.indexOf(run), 1)) });
  return {
    controller,
    calls,
    timers,
    emit: (s: UpdateStatus) => handler?.(s),
    play: (phase: string) => playHandler?.(phase),
    sent: (name: string) => calls.filter(([n]) => n === name).map(([, ...args]) => args),
    unsubscribed: () => unsubscribed,
  };
}

async function started(answers?: Parameters<typeof fake>[0]) {
  const f = fake(answers);
  f.controller.start();
  await settle();
  return f;
}

describe("loading", () => {
  it("subscribes, then reads settings and status; later events pass the merge", async () => {
    const f = await started();
    expect(f.controller.state.settings).toEqual(FOLDER);
    f.emit(status({ runId: 1, revision: 3, phase: "downloading" }));
    f.emit(status({ runId: 1, revision: 2, phase: "checking" }));
    f.emit(status({ runId: 0, revision: 9, phase: "error" }));
    expect(f.controller.state.progress?.phase).toBe("downloading");
  });

  it("a failed load keeps the settings empty; a retry clears the error and loads again with a fresh subscription", async () => {
    let fail = true;
    const f = await started({ testStatus: () => (fail ? Promise.reject({ code: "UPDATE_BUSY", message: "m" }) : status()) });
    expect(f.controller.state).toMatchObject({ settings: null, error: { code: "UPDATE_BUSY" } });
    fail = false;
    f.controller.retryLoad();
    expect(f.controller.state.error).toBeNull();
    await settle();
    expect(f.controller.state.settings).toEqual(FOLDER);
    expect(f.unsubscribed()).toBe(1);
  });

  it("after it stops, late answers and events change nothing", async () => {
    let answer!: (s: unknown) => void;
    const f = fake({ testSettings: () => new Promise((r) => (answer = r)) });
    f.controller.start();
    await settle();
    f.controller.stop();
    answer(FOLDER);
    f.emit(status({ revision: 5 }));
    await settle();
    expect(f.controller.state.settings).toBeNull();
    expect(f.controller.state.progress).toBeNull();
    expect(f.unsubscribed()).toBe(1);
  });
});

describe("the main button", () => {
  it("without a folder asks for one; a cancelled dialog sends nothing", async () => {
    const f = await started({ testSettings: () => ({ ...FOLDER, gameFolder: null }), testStatus: () => status({ clientAction: "download" }), chooseTestFolder: () => null });
    await f.controller.primary();
    expect(f.sent("chooseTestFolder")).toHaveLength(1);
    expect(f.sent("testUpdate")).toEqual([]);
    expect(f.controller.state).toMatchObject({ working: false, error: null });
  });

  it("a chosen folder is stored, the status read again, then the update job sent", async () => {
    const f = await started({ testSettings: () => ({ ...FOLDER, gameFolder: null }), testStatus: () => status({ clientAction: "download" }) });
    await f.controller.primary();
    expect(f.calls.map(([n]) => n).slice(2)).toEqual(["chooseTestFolder", "testStatus", "testUpdate", "testStatus"]);
    expect(f.sent("testUpdate")).toEqual([[{ verification: "quick", work: "update" }]]);
    expect(f.controller.state.settings).toEqual(FOLDER);
  });

  it("drops a second press while the first runs, and shows a failure as the card's error", async () => {
    let finish!: (v: unknown) => void;
    const f = await started({ testUpdate: () => new Promise((_, fail) => (finish = fail)) });
    const first = f.controller.primary();
    await settle();
    expect(f.controller.state.working).toBe(true);
    await f.controller.primary();
    await f.controller.repair();
    expect(f.sent("testUpdate")).toEqual([[{ verification: "quick", work: "assess" }]]);
    finish({ code: "UPDATE_NETWORK", message: "m" });
    await first;
    expect(f.controller.state).toMatchObject({ working: false, error: { code: "UPDATE_NETWORK" } });
  });

  it("pauses and resumes beside the running job, one request at a time", async () => {
    const f = await started({ testStatus: () => status({ phase: "downloading", revision: 2 }) });
    await Promise.all([f.controller.primary(), f.controller.pause(true)]);
    expect(f.sent("testPause")).toEqual([[true]]);
    f.emit(status({ phase: "paused", revision: 3 }));
    await f.controller.primary();
    expect(f.sent("testPause")).toEqual([[true], [false]]);
  });
});

describe("a press aimed at another offer", () => {
  it.each([
    ["PAUSAR, the job now done", "pause", status({ phase: "ready", clientAction: "play", revision: 9 })],
    ["VERIFICAR, now JUGAR", "verify", status({ phase: "ready", clientAction: "play", revision: 9 })],
    ["DESCARGAR, now PAUSAR", "download", status({ phase: "downloading", revision: 9 })],
  ] as const)("%s: does nothing", async (_name, aimedAt, now) => {
    const f = await started();
    f.emit(now);
    await f.controller.primary(aimedAt);
    expect(f.calls.map(([n]) => n).slice(2)).toEqual([]);
  });

  it("still acts when the offer is the one aimed at", async () => {
    const f = await started({ testStatus: () => status({ phase: "ready", clientAction: "play" }) });
    await f.controller.primary("play");
    expect(f.sent("testPlay")).toEqual([[]]);
  });
});

describe("play", () => {
  it("holds JUGAR back for the cool-down after the request, even after a failure", async () => {
    const f = await started({ testStatus: () => status({ phase: "ready" }), testPlay: () => Promise.reject("no") });
    const press = f.controller.primary();
    expect(f.controller.state.launching).toBe(true);
    await press;
    expect(f.controller.state).toMatchObject({ launching: false, coolingDown: true, started: false, error: { code: "UNAVAILABLE" } });
    await f.controller.play();
    expect(f.sent("testPlay")).toHaveLength(1);
    expect(f.timers).toHaveLength(1);
    f.timers[0]!();
    expect(f.controller.state.coolingDown).toBe(false);
    expect(PLAY_COOLDOWN_MS).toBe(2500);
  });

  it("is not sent during maintenance, and a success marks the client started", async () => {
    const f = await started({ testStatus: () => status({ phase: "ready" }) });
    f.controller.setMaintenance(true);
    await f.controller.primary();
    expect(f.sent("testPlay")).toEqual([]);
    f.controller.setMaintenance(false);
    await f.controller.primary();
    expect(f.sent("testPlay")).toEqual([[]]);
    expect(f.controller.state.started).toBe(true);
  });

  it("the end of the last client clears the started mark; the launch's own phases do not", async () => {
    const f = await started({ testStatus: () => status({ phase: "ready" }) });
    await f.controller.play();
    for (const phase of ["preparing", "launching", "settled"]) f.play(phase);
    expect(f.controller.state.started).toBe(true);
    f.play("ended");
    expect(f.controller.state.started).toBe(false);

    // An earlier client's end told while the next play is asked for does not undo that play.
    let answer!: (v: unknown) => void;
    const again = await started({ testStatus: () => status({ phase: "ready" }), testPlay: () => new Promise((r) => (answer = r)) });
    const press = again.controller.play();
    again.play("ended");
    answer(null);
    await press;
    expect(again.controller.state.started).toBe(true);

    again.controller.stop();
    again.play("ended");
    expect(again.controller.state.started).toBe(true);
  });
});

describe("repair, folder and textures", () => {
  it("repair sends a full verification; it is refused while an update is active", async () => {
    const f = await started();
    await f.controller.repair();
    expect(f.sent("testUpdate")).toEqual([[{ verification: "full", work: "update" }]]);
    f.emit(status({ phase: "checking", revision: 9 }));
    await f.controller.repair();
    await f.controller.chooseFolder();
    await f.controller.setLowTextures();
    expect(f.sent("testUpdate")).toHaveLength(1);
    expect(f.sent("chooseTestFolder")).toEqual([]);
    expect(f.sent("lowSpecTextures")).toEqual([]);
  });

  it("the texture switch stores the preference, then assesses only with a folder", async () => {
    const f = await started();
    await f.controller.setLowTextures();
    expect(f.sent("lowSpecTextures")).toEqual([[true]]);
    expect(f.sent("testUpdate")).toEqual([[{ verification: "quick", work: "assess" }]]);

    const none = await started({ testSettings: () => ({ ...FOLDER, gameFolder: null }), lowSpecTextures: (low) => ({ ...FOLDER, gameFolder: null, lowSpecTextures: low }) });
    await none.controller.setLowTextures();
    expect(none.sent("lowSpecTextures")).toEqual([[true]]);
    expect(none.sent("testUpdate")).toEqual([]);
    expect(none.controller.state).toMatchObject({ textureBusy: false, settings: { lowSpecTextures: true } });
  });

  it("a cancelled pick changes nothing; a new folder is stored and clears the started mark", async () => {
    let pick: unknown = null;
    const f = await started({ testStatus: () => status({ phase: "ready" }), chooseTestFolder: () => pick });
    await f.controller.play();
    await f.controller.chooseFolder();
    expect(f.controller.state).toMatchObject({ started: true, settings: FOLDER });
    pick = { ...FOLDER, gameFolder: "E:\\Otra" };
    await f.controller.chooseFolder();
    expect(f.controller.state).toMatchObject({ started: false, settings: { gameFolder: "E:\\Otra" } });
    expect(f.sent("testStatus")).toHaveLength(4);
  });
});

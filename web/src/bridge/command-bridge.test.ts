import { afterEach, describe, expect, it } from "vitest";
import { normalizeError } from "../errors";
import { CommandBridge } from "./command-bridge";
import type { FrameworkBridge } from "./transport";

const host = globalThis as unknown as { window?: { __MARLIN__?: FrameworkBridge } };
afterEach(() => {
  delete host.window;
});

function install(bridge: Partial<FrameworkBridge>) {
  host.window = { __MARLIN__: bridge as FrameworkBridge };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("without the framework's bridge", () => {
  it("restores nothing, keeps the chosen language, and fails every other call as UNAVAILABLE", async () => {
    host.window = {};
    expect(await CommandBridge.restore()).toBe(false);
    expect(await CommandBridge.language("en")).toBe("en");
    for (const call of [() => CommandBridge.login("a@b.c", "pw", false), () => CommandBridge.me(), () => CommandBridge.openWeb("discord")]) {
      const failure = await call().then(() => "resolved", (e: unknown) => e);
      expect(normalizeError(failure).code).toBe("UNAVAILABLE");
    }
    const stop = CommandBridge.onExpired(() => {});
    stop();
    expect(() => CommandBridge.window("close")).not.toThrow();
  });
});

describe("with the bridge", () => {
  it.each([
    ["login", { email: "A@b.c ", password: "pw", remember: true }, () => CommandBridge.login("A@b.c ", "pw", true)],
    ["login_2fa", { code: "123456" }, () => CommandBridge.factor({ code: "123456" })],
    ["login_2fa", { recoveryCode: "r".repeat(20) }, () => CommandBridge.factor({ recoveryCode: "r".repeat(20) })],
    ["restore_session", {}, () => CommandBridge.restore()],
    ["set_language", { language: "es" }, () => CommandBridge.language("es")],
    ["test_client_update", { full: true, assess: false }, () => CommandBridge.testUpdate({ verification: "full", work: "update" })],
    ["test_client_update", { full: false, assess: true }, () => CommandBridge.testUpdate({ verification: "quick", work: "assess" })],
    ["test_client_play", { gameAccountId: null }, () => CommandBridge.testPlay()],
  ] as const)("sends %s with %j", async (command, args, call) => {
    const seen: unknown[] = [];
    install({ invoke: async (...sent) => void seen.push(sent) });
    await call();
    expect(seen).toEqual([[command, args]]);
  });

  it.each([
    ["close", "plugin:window|close"],
    ["minimize", "plugin:window|minimize"],
    ["drag", "plugin:window|start_dragging"],
  ] as const)("window %s runs %s, and a refusal is swallowed", async (action, command) => {
    const seen: string[] = [];
    install({ invoke: (name) => (seen.push(name), Promise.reject("Command not allowed by ACL")) });
    CommandBridge.window(action);
    await settle();
    expect(seen).toEqual([command]);
  });

  it("turns a bridge that throws at once into a rejected call", async () => {
    install({
      invoke: () => {
        throw { code: "OFFLINE", message: "m", offline: true };
      },
    });
    await expect(CommandBridge.me()).rejects.toEqual({ code: "OFFLINE", message: "m", offline: true });
  });

  it("hands the payload to a subscriber until it unsubscribes", async () => {
    const handlers: ((payload: unknown) => void)[] = [];
    let unlistened = 0;
    install({
      invoke: async () => null,
      listen: (_event, handler) => {
        handlers.push(handler);
        return () => void (unlistened += 1);
      },
    });
    const seen: unknown[] = [];
    const stop = CommandBridge.onTestUpdate((status) => seen.push(status));
    await settle();
    handlers[0]!({ phase: "downloading" });
    stop();
    stop();
    handlers[0]!({ phase: "late" });
    expect(seen).toEqual([{ phase: "downloading" }]);
    expect(unlistened).toBe(1);
  });

  it("ends a subscription that is given up before the framework confirms it", async () => {
    let confirm!: (unlisten: () => void) => void;
    let handler!: (payload: unknown) => void;
    let unlistened = 0;
    install({
      invoke: async () => null,
      listen: (_event, h) => {
        handler = h;
        return new Promise((resolve) => (confirm = resolve));
      },
    });
    let expired = 0;
    const stop = CommandBridge.onExpired(() => (expired += 1));
    stop();
    handler(null);
    confirm(() => void (unlistened += 1));
    await settle();
    expect([expired, unlistened]).toEqual([0, 1]);
  });
});

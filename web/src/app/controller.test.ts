import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { applyLanguage, currentLanguage } from "../i18n/language";
import { AppController, LINK_ERROR_MS, STATUS_POLL_MS, type AppBridge, type Clock } from "./controller";

interface Call {
  command: keyof AppBridge;
  args: unknown[];
  resolve: (value: unknown) => void;
  reject: (value: unknown) => void;
}

/** A bridge whose every call waits until the test answers it. */
function fakeBridge() {
  const calls: Call[] = [];
  const expired: (() => void)[] = [];
  let unsubscribed = 0;
  const pending = (command: keyof AppBridge) =>
    (...args: unknown[]) =>
      new Promise((resolve, reject) => calls.push({ command, args, resolve, reject }));
  const bridge = {
    restore: pending("restore"),
    login: pending("login"),
    factor: pending("factor"),
    logout: pending("logout"),
    me: pending("me"),
    openWeb: pending("openWeb"),
    status: pending("status"),
    info: pending("info"),
    startup: pending("startup"),
    discordPresence: pending("discordPresence"),
    onExpired: (handler: () => void) => {
      expired.push(handler);
      return () => {
        unsubscribed += 1;
      };
    },
  } as unknown as AppBridge;

  const take = (command: keyof AppBridge): Call => {
    const index = calls.findIndex((c) => c.command === command);
    if (index < 0) throw new Error(`no pending ${command}; pending: ${calls.map((c) => c.command).join(", ")}`);
    return calls.splice(index, 1)[0]!;
  };
  return {
    bridge,
    calls,
    has: (command: keyof AppBridge) => calls.some((c) => c.command === command),
    count: (command: keyof AppBridge) => calls.filter((c) => c.command === command).length,
    answer: async (command: keyof AppBridge, value: unknown) => {
      take(command).resolve(value);
      await settle();
    },
    fail: async (command: keyof AppBridge, value: unknown) => {
      take(command).reject(value);
      await settle();
    },
    take,
    expire: async () => {
      expired.forEach((h) => h());
      await settle();
    },
    unsubscribed: () => unsubscribed,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeClock() {
  const clock = {
    time: 1_000_000,
    ticks: [] as (() => void)[],
    stopped: 0,
    now: () => clock.time,
    every: (_ms: number, tick: () => void) => {
      clock.ticks.push(tick);
      return () => {
        clock.stopped += 1;
      };
    },
    /** Runs by hand with `clock.due`, in the order asked for. */
    pending: [] as { ms: number; run: () => void; cancelled: boolean }[],
    after: (ms: number, run: () => void) => {
      const entry = { ms, run, cancelled: false };
      clock.pending.push(entry);
      return () => {
        entry.cancelled = true;
      };
    },
    due: () => {
      const ready = clock.pending.filter((entry) => !entry.cancelled);
      clock.pending = [];
      for (const entry of ready) entry.run();
      return ready.map((entry) => entry.ms);
    },
  };
  return clock satisfies Clock;
}

const err = (code: string, offline = false) => ({ code, message: `mensaje ${code}`, offline });
const ME = { email: "ana@example.com", prefix: "ana", coins: "1,200", isAdmin: false };

/** A started page whose info and first status are answered, waiting on restore. */
async function started() {
  const fake = fakeBridge();
  const clock = fakeClock();
  const app = new AppController(fake.bridge, clock);
  app.start();
  await fake.answer("info", { language: "es", version: "0.1.22", discordRichPresence: true, startWithWindows: false, configurationRecovered: false });
  await fake.answer("status", { online: true, maintenance: false, news: [] });
  return { fake, clock, app };
}

/** A started page on the sign-in form. */
async function atLogin() {
  const s = await started();
  await s.fake.answer("restore", false);
  return s;
}

async function atFactor() {
  const s = await atLogin();
  void s.app.signIn("ana@example.com", "secret", false);
  await s.fake.answer("login", { twoFactorRequired: true });
  return s;
}

beforeEach(() => applyLanguage("es"));
afterEach(() => applyLanguage("es"));

describe("start", () => {
  it("shows the sign-in form when nothing was restored, without reading the profile", async () => {
    const { fake, app } = await started();
    expect(app.state.view).toBe("boot");
    await fake.answer("restore", false);
    expect(app.state.view).toBe("login");
    expect(fake.has("me")).toBe(false);
  });

  it.each([
    ["restored, then the profile", [["restore", true], ["me", ME]], "main", null],
    ["restore offline", [["restore", err("OFFLINE", true)]], "offline", "OFFLINE"],
    ["restore fails otherwise", [["restore", err("CREDENTIAL_STORAGE")]], "login", "CREDENTIAL_STORAGE"],
    ["restore fails with a plain text", [["restore", "boom"]], "login", "UNAVAILABLE"],
    ["profile fails after a restore", [["restore", true], ["me", err("SERVICE_UNAVAILABLE")]], "offline", "SERVICE_UNAVAILABLE"],
    ["profile expired after a restore", [["restore", true], ["me", err("SESSION_EXPIRED")]], "login", "SESSION_EXPIRED"],
  ] as const)("%s", async (_, steps, view, code) => {
    const { fake, app } = await started();
    for (const [command, value] of steps) {
      if (typeof value === "object" && value !== null && "code" in value) await fake.fail(command, value);
      else if (value === "boom") await fake.fail(command, value);
      else await fake.answer(command, value);
    }
    expect(app.state.view).toBe(view);
    expect(app.state.error?.code ?? null).toBe(code);
    if (view === "main") expect(app.state.me).toEqual(ME);
  });

  it("applies the stored language unless the player changed it first", async () => {
    const fake = fakeBridge();
    const app = new AppController(fake.bridge, fakeClock());
    app.start();
    await fake.answer("info", { language: "en" });
    expect(currentLanguage()).toBe("en");

    applyLanguage("es");
    const other = fakeBridge();
    new AppController(other.bridge, fakeClock()).start();
    applyLanguage("en");
    applyLanguage("es");
    await other.answer("info", { language: "en" });
    expect(currentLanguage()).toBe("es");
  });

  it("shows a failed info read as the shell's error", async () => {
    const fake = fakeBridge();
    const app = new AppController(fake.bridge, fakeClock());
    app.start();
    await fake.fail("info", "Command launcher_info not found");
    expect(app.state.error?.code).toBe("UNAVAILABLE");
  });

  it("drops every answer that arrives after tear-down and ends the subscriptions", async () => {
    const fake = fakeBridge();
    const clock = fakeClock();
    const app = new AppController(fake.bridge, clock);
    app.start();
    app.stop();
    await fake.answer("restore", true);
    await fake.answer("info", { language: "en" });
    await fake.answer("status", { online: true, maintenance: false, news: [] });
    expect(app.state.view).toBe("boot");
    expect(app.state.info).toBeNull();
    expect(app.state.status).toBeNull();
    expect(fake.has("me")).toBe(false);
    expect(currentLanguage()).toBe("es");
    expect(fake.unsubscribed()).toBe(1);
    expect(clock.stopped).toBe(1);
  });
});

describe("sign-in", () => {
  it("sends the typed values and goes to the dashboard", async () => {
    const { fake, app } = await atLogin();
    void app.signIn(" Ana@Example.com ", "secret", true);
    expect(app.state.busy).toBe(true);
    const login = fake.take("login");
    expect(login.args).toEqual([" Ana@Example.com ", "secret", true]);
    login.resolve({ twoFactorRequired: false });
    await settle();
    await fake.answer("me", ME);
    expect(app.state).toMatchObject({ view: "main", me: ME, busy: false, error: null });
  });

  it.each([
    ["two factor asked for", { twoFactorRequired: true }, null, "factor", null],
    ["offline", null, err("OFFLINE", true), "offline", "OFFLINE"],
    ["wrong details", null, err("INVALID_CREDENTIALS"), "login", "INVALID_CREDENTIALS"],
    ["rate limited", null, err("RATE_LIMIT"), "login", "RATE_LIMIT"],
  ] as const)("%s", async (_, answer, failure, view, code) => {
    const { fake, app } = await atLogin();
    void app.signIn("a@b.c", "pw", false);
    if (failure) await fake.fail("login", failure);
    else await fake.answer("login", answer);
    expect(app.state).toMatchObject({ view, busy: false });
    expect(app.state.error?.code ?? null).toBe(code);
  });

  it("goes back to the form when the profile read says the session expired", async () => {
    const { fake, app } = await atLogin();
    void app.signIn("a@b.c", "pw", false);
    await fake.answer("login", { twoFactorRequired: false });
    await fake.fail("me", err("SESSION_EXPIRED"));
    expect(app.state).toMatchObject({ view: "login", me: null });
    expect(app.state.error?.code).toBe("SESSION_EXPIRED");
  });

  it("ignores a second request while one runs", async () => {
    const { fake, app } = await atLogin();
    void app.signIn("a@b.c", "one", false);
    void app.signIn("a@b.c", "two", false);
    void app.retryOffline();
    void app.signOut();
    expect(fake.count("login")).toBe(1);
    expect(fake.has("logout")).toBe(false);
    expect(fake.has("restore")).toBe(false);
    await fake.fail("login", err("INVALID_CREDENTIALS"));
    void app.signIn("a@b.c", "three", false);
    expect(fake.take("login").args[1]).toBe("three");
  });

  it.each([
    ["asks for the second factor", "answer", { twoFactorRequired: true }],
    ["succeeds", "answer", { twoFactorRequired: false }],
    ["fails", "fail", err("INVALID_CREDENTIALS")],
    ["fails offline", "fail", err("OFFLINE", true)],
  ] as const)("a sign-in overtaken by an expiry changes nothing when it %s", async (_, how, value) => {
    const { fake, app } = await atLogin();
    void app.signIn("a@b.c", "pw", false);
    await fake.expire();
    expect(app.state.view).toBe("login");
    expect(app.state.error?.code).toBe("SESSION_EXPIRED");
    if (how === "answer") await fake.answer("login", value);
    else await fake.fail("login", value);
    expect(app.state).toMatchObject({ view: "login", busy: false, me: null });
    expect(app.state.error?.code).toBe("SESSION_EXPIRED");
    expect(fake.has("me")).toBe(false);
  });
});

describe("second factor", () => {
  it.each([
    ["six digits", "123456", false, { code: "123456" }],
    ["a recovery code", "abcd-efgh-ijkl-mnop-qrst", true, { recoveryCode: "abcd-efgh-ijkl-mnop-qrst" }],
  ])("sends %s", async (_, code, isRecovery, sent) => {
    const { fake, app } = await atFactor();
    void app.submitFactor(code, isRecovery);
    const call = fake.take("factor");
    expect(call.args).toEqual([sent]);
    call.resolve(null);
    await settle();
    await fake.answer("me", ME);
    expect(app.state).toMatchObject({ view: "main", me: ME });
  });

  it.each([
    ["an invalid code keeps the form", err("FACTOR_INVALID"), "factor"],
    ["wrong details go back to sign-in", err("INVALID_CREDENTIALS"), "login"],
    ["a rate limit goes back to sign-in", err("RATE_LIMIT"), "login"],
    ["offline", err("OFFLINE", true), "offline"],
  ] as const)("%s", async (_, failure, view) => {
    const { fake, app } = await atFactor();
    void app.submitFactor("123456", false);
    await fake.fail("factor", failure);
    expect(app.state.view).toBe(view);
    expect(app.state.error?.code).toBe(failure.code);
  });

  it("keeps the typed address for the sign-in form after a failure there, until a sign-in succeeds or a sign-out", async () => {
    const { fake, app } = await atFactor();
    expect(app.state.email).toBe("ana@example.com");
    void app.submitFactor("123456", false);
    await fake.fail("factor", err("CREDENTIAL_STORAGE"));
    expect(app.state).toMatchObject({ view: "login", email: "ana@example.com", error: { code: "CREDENTIAL_STORAGE" } });

    void app.signIn("ana@example.com", "secret", false);
    await fake.answer("login", null);
    await fake.answer("me", ME);
    expect(app.state).toMatchObject({ view: "main", email: "" });

    const again = await atFactor();
    void again.app.signOut();
    await again.fake.answer("logout", null);
    expect(again.app.state).toMatchObject({ view: "login", email: "" });
  });

  it("routes a failed profile read after an accepted code as the dashboard's", async () => {
    const { fake, app } = await atFactor();
    void app.submitFactor("123456", false);
    await fake.answer("factor", null);
    await fake.fail("me", err("FACTOR_INVALID"));
    expect(app.state.view).toBe("offline");
  });
});

describe("offline retry", () => {
  it.each(["login", "factor"] as const)("back to %s calls nothing and clears the error", async (origin) => {
    const s = origin === "login" ? await atLogin() : await atFactor();
    if (origin === "login") {
      void s.app.signIn("a@b.c", "pw", false);
      await s.fake.fail("login", err("OFFLINE", true));
    } else {
      void s.app.submitFactor("123456", false);
      await s.fake.fail("factor", err("OFFLINE", true));
    }
    expect(s.app.state.view).toBe("offline");
    await s.app.retryOffline();
    expect(s.app.state).toMatchObject({ view: origin, error: null });
    expect(s.fake.calls).toEqual([]);
  });

  it("after a failed profile read restores and reads the profile again", async () => {
    const { fake, app } = await started();
    await fake.answer("restore", true);
    await fake.fail("me", err("SERVICE_UNAVAILABLE"));
    expect(app.state.view).toBe("offline");
    void app.retryOffline();
    expect(app.state).toMatchObject({ busy: true, error: null });
    await fake.answer("restore", true);
    await fake.answer("me", ME);
    expect(app.state).toMatchObject({ view: "main", busy: false });
  });

  it.each([
    ["nothing to restore", "answer", false, "login", null],
    ["still offline", "fail", err("OFFLINE", true), "offline", "OFFLINE"],
    ["a stored-session failure", "fail", err("CREDENTIAL_STORAGE"), "login", "CREDENTIAL_STORAGE"],
  ] as const)("after a failed restore: %s", async (_, how, value, view, code) => {
    const { fake, app } = await started();
    await fake.fail("restore", err("OFFLINE", true));
    void app.retryOffline();
    if (how === "answer") await fake.answer("restore", value);
    else await fake.fail("restore", value);
    expect(app.state.view).toBe(view);
    expect(app.state.error?.code ?? null).toBe(code);
  });
});

describe("sign-out and expiry", () => {
  async function signedIn() {
    const s = await started();
    await s.fake.answer("restore", true);
    await s.fake.answer("me", ME);
    s.app.setModal("settings");
    return s;
  }

  it("a successful sign-out returns to the form with no error and no dialog", async () => {
    const { fake, app } = await signedIn();
    void app.signOut();
    await fake.answer("logout", null);
    expect(app.state).toMatchObject({ view: "login", me: null, modal: null, error: null, busy: false });
  });

  it("a failed sign-out leaves the player where they were, with the error", async () => {
    const { fake, app } = await signedIn();
    void app.signOut();
    await fake.fail("logout", err("SERVICE_UNAVAILABLE"));
    expect(app.state).toMatchObject({ view: "main", me: ME, modal: "settings" });
    expect(app.state.error?.code).toBe("SERVICE_UNAVAILABLE");
  });

  it("an expiry closes the dashboard and its dialog", async () => {
    const { fake, app } = await signedIn();
    await fake.expire();
    expect(app.state).toMatchObject({
      view: "login",
      me: null,
      modal: null,
      error: { code: "SESSION_EXPIRED", message: "Tu sesión terminó. Inicia sesión de nuevo.", offline: false },
    });
  });

  it("a restore still running at an expiry is dropped", async () => {
    const { fake, app } = await started();
    await fake.expire();
    await fake.answer("restore", true);
    expect(app.state.view).toBe("login");
    expect(fake.has("me")).toBe(false);
  });
});

describe("links and home", () => {
  it("a failed link shows its error and changes nothing else", async () => {
    const { fake, app } = await atLogin();
    app.openWeb("discord");
    expect(fake.take("openWeb").args).toEqual(["discord"]);
    app.openWeb("discord");
    await fake.fail("openWeb", err("LINK_UNAVAILABLE"));
    expect(app.state).toMatchObject({ view: "login", error: { code: "LINK_UNAVAILABLE" } });
  });

  it("a failed link's error goes by itself after a few seconds, unless another error took its place", async () => {
    const { fake, clock, app } = await atLogin();
    app.openWeb("discord");
    await fake.fail("openWeb", err("LINK_UNAVAILABLE"));
    app.openWeb("register");
    await fake.fail("openWeb", err("LINK_UNAVAILABLE"));
    // Only the last one counts: one clearing, after LINK_ERROR_MS (under 10 s).
    expect(clock.due()).toEqual([LINK_ERROR_MS]);
    expect(LINK_ERROR_MS).toBeLessThan(10_000);
    expect(app.state.error).toBeNull();

    app.openWeb("discord");
    await fake.fail("openWeb", err("LINK_UNAVAILABLE"));
    void app.signIn("ana@example.com", "secret", false);
    await fake.fail("login", err("INVALID_CREDENTIALS"));
    clock.due();
    expect(app.state.error?.code).toBe("INVALID_CREDENTIALS");
  });

  it("home opens the site outside the dashboard and only closes a dialog on it", async () => {
    const { fake, app } = await started();
    app.home();
    expect(fake.take("openWeb").args).toEqual(["website"]);
    await fake.answer("restore", true);
    await fake.answer("me", ME);
    app.setModal("about");
    app.home();
    expect(app.state.modal).toBeNull();
    expect(fake.has("openWeb")).toBe(false);
  });
});

describe("status poll", () => {
  it("polls on the interval, skips a tick while a call is pending, and hides a stale or failed status", async () => {
    const { fake, clock, app } = await atLogin();
    expect(app.state.statusLoaded).toBe(true);
    expect(clock.ticks).toHaveLength(1);
    expect(app.shownStatus()).not.toBeNull();

    clock.time += STATUS_POLL_MS;
    clock.ticks[0]!();
    clock.ticks[0]!();
    expect(fake.count("status")).toBe(1);

    clock.time += 31_000;
    expect(app.shownStatus()).toBeNull();

    await fake.fail("status", "x");
    expect(app.state).toMatchObject({ status: null, statusLoaded: true });

    clock.ticks[0]!();
    await fake.answer("status", { online: false, maintenance: true, news: [] });
    expect(app.shownStatus()).toMatchObject({ maintenance: true });
  });
});

describe("launcher settings", () => {
  it("the Discord and start-with-Windows boxes follow only the answer; a refusal shows as the shell's error", async () => {
    const { fake, app } = await atLogin();
    void app.setDiscordPresence(false);
    expect(app.state.discordBusy).toBe(true);
    await fake.answer("discordPresence", false);
    expect(app.state).toMatchObject({ discordBusy: false, info: { discordRichPresence: false } });

    void app.setStartWithWindows(true);
    expect(app.state.configBusy).toBe(true);
    await fake.fail("startup", err("STARTUP_FAILED"));
    expect(app.state).toMatchObject({ configBusy: false, error: { code: "STARTUP_FAILED" }, info: { startWithWindows: false } });

    void app.setStartWithWindows(true);
    expect(app.state.error).toBeNull();
    await fake.answer("startup", true);
    expect(app.state.info?.startWithWindows).toBe(true);
  });

  it.each([
    ["current", { phase: "current" }, "Tu launcher está actualizado."],
    ["ready", { phase: "ready" }, "La actualización se gestiona desde el aviso del launcher."],
    ["no answer while another runs", undefined, "La actualización se gestiona desde el aviso del launcher."],
  ])("a manual check answered %s says so", async (_, answer, notice) => {
    const { app } = await atLogin();
    await app.checkLauncherUpdate(async () => answer as never);
    expect(app.state).toMatchObject({ notice, configBusy: false });
    app.setModal("about");
    expect(app.state.notice).toBeNull();
  });

  it("a failed manual check sets the shell's error and no notice", async () => {
    const { app } = await atLogin();
    await app.checkLauncherUpdate(() => Promise.reject(err("LAUNCHER_UPDATE_NETWORK")));
    expect(app.state).toMatchObject({ notice: null, configBusy: false, error: { code: "LAUNCHER_UPDATE_NETWORK" } });
  });
});

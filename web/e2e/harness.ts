import { mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from "playwright-core";
import { expect } from "vitest";
import { scaled } from "../e2e-window/time-factor";
import { startServer, type StaticServer } from "./server";

export const RESULTS = resolve(import.meta.dirname, "..", "test-results");

/** A handler's way to reject the call with a value, as the core rejects with an error record. */
export class Rejection {
  constructor(readonly value: unknown) {}
}
export const reject = (value: unknown): never => {
  throw new Rejection(value);
};
export const record = (code: string, message = `Mensaje del servidor para ${code}.`, offline = false) => ({
  code,
  message,
  offline,
});

export type Handler = (args: Record<string, unknown>) => unknown;
export type Handlers = Record<string, Handler>;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(value: unknown): void;
}
export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let rejectWith!: (value: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    rejectWith = fail;
  });
  return { promise, resolve, reject: (value) => rejectWith(new Rejection(value)) };
}

export const INFO = {
  discordRichPresence: true,
  version: "0.1.22",
  startWithWindows: false,
  language: "es",
  configurationRecovered: false,
};

export const ME = { email: "ana@example.com", prefix: "ana", coins: "1250", isAdmin: false };

export const SETTINGS = { gameFolder: null, closeOnPlay: false, lowSpecTextures: false, lastAccountId: null };

/** An updater status at rest; tests override the fields they need. */
export const CLIENT_STATUS = {
  runId: 1,
  revision: 1,
  phase: "idle",
  clientAction: "download",
  retryAction: "assess",
  downloadState: "waiting",
  verificationState: "waiting",
  verificationStage: "manifest",
  downloaded: 0,
  total: 0,
  downloadTotalKnown: false,
  bytesPerSecond: 0,
  checkedFiles: 0,
  totalFiles: 0,
  verificationTotalKnown: false,
  version: null,
  error: null,
  diagnostics: null,
};

export const SELF_UPDATE_IDLE = { revision: 0, phase: "idle", version: null, downloaded: 0, total: null, error: null };

export const DEFAULT_HANDLERS: Handlers = {
  restore_session: () => false,
  launcher_info: () => INFO,
  get_status: () => ({ online: true, maintenance: false, message: null, news: [] }),
  set_language: (args) => args.language,
  test_client_settings: () => SETTINGS,
  test_client_status: () => CLIENT_STATUS,
  launcher_update_status: () => SELF_UPDATE_IDLE,
  "plugin:window|start_dragging": () => null,
  "plugin:window|minimize": () => null,
  "plugin:window|close": () => null,
};

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export interface UiPage {
  page: Page;
  calls: Call[];
  handlers: Handlers;
  /** Sends a core event to the page's listeners. */
  emit(event: string, payload: unknown): Promise<void>;
  commands(): string[];
}

export class Harness {
  private server!: StaticServer;
  private browser!: Browser;
  private contexts: BrowserContext[] = [];
  private problems: string[] = [];

  get origin(): string {
    return this.server.origin;
  }
  get policy(): string {
    return this.server.policy;
  }

  async start(): Promise<void> {
    this.server = await startServer();
    // Debian's Chromium; nothing may reach beyond this machine.
    this.browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    await mkdir(RESULTS, { recursive: true });
  }

  async stop(): Promise<void> {
    await this.browser?.close();
    await this.server?.close();
  }

  /** Fails the test on any console error, page error or policy violation seen since the last check. */
  async check(): Promise<void> {
    for (const context of this.contexts) {
      for (const page of context.pages()) {
        const violations = await page
          .evaluate(() => (window as unknown as { __violations?: string[] }).__violations ?? [])
          .catch(() => []);
        this.problems.push(...violations.map((v) => `policy violation: ${v}`));
      }
      await context.close();
    }
    this.contexts = [];
    const problems = this.problems;
    this.problems = [];
    expect(problems).toEqual([]);
  }

  /**
   * Opens the page. With handlers, a mocked bridge answers each command from
   * its table and logs the call; with `bridge: false` the page runs without one.
   */
  async open(
    options: {
      handlers?: Handlers;
      bridge?: boolean;
      reducedMotion?: boolean;
      size?: { width: number; height: number };
      /** Fake timers that the test can stop with `holdClock` and then move by hand. */
      fakeClock?: boolean;
    } = {},
  ): Promise<UiPage> {
    const context = await this.browser.newContext({
      viewport: options.size ?? { width: 1280, height: 720 },
      reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
    });
    // Playwright's own waits (waitFor, click) only turn a hang into a failure.
    context.setDefaultTimeout(scaled(30_000));
    this.contexts.push(context);
    if (options.fakeClock) await context.clock.install();
    const page = await context.newPage();
    page.on("console", (message) => {
      if (message.type() === "error") this.problems.push(`console: ${message.text()}`);
    });
    page.on("pageerror", (error) => this.problems.push(`page error: ${error.message}`));
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { __violations: string[] }).__violations = seen;
      document.addEventListener("securitypolicyviolation", (event) =>
        seen.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });

    const calls: Call[] = [];
    const handlers: Handlers = { ...DEFAULT_HANDLERS, ...options.handlers };
    if (options.bridge !== false) {
      await page.exposeFunction("__mockInvoke", async (command: string, args: Record<string, unknown>) => {
        calls.push({ command, args });
        const handler = handlers[command];
        if (!handler) return { err: `Command ${command} not found` };
        try {
          return { ok: (await handler(args)) ?? null };
        } catch (failure) {
          return { err: failure instanceof Rejection ? failure.value : String(failure) };
        }
      });
      await page.addInitScript(() => {
        type Listener = (payload: unknown) => void;
        const listeners = new Map<string, Set<Listener>>();
        const host = window as unknown as {
          __mockInvoke(command: string, args: unknown): Promise<{ ok?: unknown; err?: unknown }>;
          __mockEmit(event: string, payload: unknown): void;
          __MARLIN__: unknown;
        };
        host.__mockEmit = (event, payload) => listeners.get(event)?.forEach((listener) => listener(payload));
        host.__MARLIN__ = {
          invoke: async (command: string, args: unknown) => {
            const answer = await host.__mockInvoke(command, args ?? {});
            if ("err" in answer) throw answer.err;
            return answer.ok;
          },
          listen: async (event: string, listener: Listener) => {
            const set = listeners.get(event) ?? new Set<Listener>();
            listeners.set(event, set);
            set.add(listener);
            return () => set.delete(listener);
          },
        };
      });
    }
    await page.goto(`${this.server.origin}/`);
    return {
      page,
      calls,
      handlers,
      emit: (event, payload) =>
        page.evaluate(([e, p]) => (window as unknown as { __mockEmit(e: string, p: unknown): void }).__mockEmit(e as string, p), [
          event,
          payload,
        ] as const),
      commands: () => calls.map((call) => call.command),
    };
  }
}

const read = <T>(get: () => Promise<T>) => get().catch(() => null);

/** Waits for what an element shows, as a person would read it. */
export const textOf = (locator: Locator) =>
  expect.poll(() => read(() => locator.first().textContent({ timeout: 500 })), { timeout: scaled(5000) });
export const attributeOf = (locator: Locator, name: string) =>
  expect.poll(() => read(() => locator.first().getAttribute(name, { timeout: 500 })), { timeout: scaled(5000) });
export const valueOf = (locator: Locator) =>
  expect.poll(() => read(() => locator.first().inputValue({ timeout: 500 })), { timeout: scaled(5000) });
export const countOf = (locator: Locator) => expect.poll(() => locator.count(), { timeout: scaled(5000) });
export const focusedLabel = (page: Page) =>
  expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? null), { timeout: scaled(5000) });

/** Types a code into the second factor's boxes once the view has put the
 *  focus in one of them: typed before that, on a busy machine, the digits
 *  went nowhere and the form never filled. */
export async function typeCode(page: Page, code: string): Promise<void> {
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.matches(".factor-form .digit-box") ?? false), {
      timeout: scaled(5000),
    })
    .toBe(true);
  await page.keyboard.type(code);
}

/** Stops the page's fake clock where it is; from then on only `clock.runFor` moves it. */
export async function holdClock(page: Page): Promise<void> {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1_000);
}

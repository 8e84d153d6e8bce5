// One test's world: its own home and XDG folders in a temporary folder, a
// demo backend of its own on a loopback port, and the launcher started by
// WebKitWebDriver. Everything it starts it also ends, and at the end it
// checks that nothing was left behind: no process, no socket, no keyring
// item, nothing new in the session's own folders.
import { lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync, realpathSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { deleteItem, launcherItems } from "./keyring";
import { Child, childrenRunning, endProcess, freePort, alive, until, executableOf } from "./processes";
import { afterEach, beforeEach, expect } from "vitest";
import { driverReady, Session } from "./webdriver";

export const ROOT = resolve(import.meta.dirname, "..", "..");
export const BUILD = resolve(process.env.MARLIN_E2E_BUILD ?? join(ROOT, "build", "debug"));
export const PROGRAM = join(BUILD, "l2-marlin-launcher");
export const DEMO_BACKEND = join(BUILD, "tools", "demo-backend", "marlin-demo-backend");

/** The demo account: the backend prints the same one for whoever tries the demo. */
export const ACCOUNT = { email: "demo@l2marlin.example", password: "marlin-demo", code: "135790" };

// Files in the session's own folders that a test may not add to.
function listing(folder: string | undefined): string[] {
  if (!folder || !existsSync(folder)) return [];
  const found: string[] = [];
  const walk = (dir: string) => {
    let entries: string[] = [];
    try {
      entries = readdirSync(dir);
    } catch {
      return;
    }
    for (const name of entries) {
      const path = join(dir, name);
      found.push(path);
      try {
        if (lstatSync(path).isDirectory()) walk(path);
      } catch {
        // Gone while listed.
      }
    }
  };
  walk(folder);
  return found.sort();
}

/** Sockets below `folder`. */
export function socketsIn(folder: string): string[] {
  return listing(folder).filter((path) => {
    try {
      return lstatSync(path).isSocket();
    } catch {
      return false;
    }
  });
}

function parseEnvFile(text: string): Record<string, string> {
  const values: Record<string, string> = {};
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith("#")) continue;
    const eq = line.indexOf("=");
    if (eq <= 0) continue;
    let value = line.slice(eq + 1);
    if (value.length >= 2 && (value[0] === "'" || value[0] === '"') && value.endsWith(value[0]!)) value = value.slice(1, -1);
    values[line.slice(0, eq).replace(/^export\s+/, "")] = value;
  }
  return values;
}

export class DemoBackend {
  private constructor(
    readonly folder: string,
    readonly child: Child,
    /** What a launcher needs to reach it (the MARLIN_TEST_* variables). */
    readonly settings: Record<string, string>,
    readonly origin: string,
    readonly port: number,
  ) {}

  /** Generates a demo folder: slow, so one serves every test of a run (each copies it). */
  static async init(folder: string, log: string): Promise<void> {
    // Its installer starts this build's launcher again, as an installer would.
    const child = new Child("demo init", DEMO_BACKEND, ["init", folder, "--launcher", PROGRAM], { env: process.env, log });
    const exit = await child.exited;
    if (exit.code !== 0) throw new Error(`marlin-demo-backend init ended with ${exit.code ?? exit.signal}: see ${log}`);
  }

  /**
   * Serves the generated folder on a port of its own (or `port`), without the
   * storage host: that one needs a fixed port, and the API host then serves
   * every file itself. The session it issues is kept in `sessions`, not in
   * the shared folder (serving then writes nothing into it). Each object's
   * answer is held 10 ms, so that the small demo client's download lasts
   * long enough for its progress to be told several times.
   */
  static async serve(folder: string, ready: string, log: string, sessions: string, wantedPort = 0): Promise<DemoBackend> {
    // A ready file of an earlier backend names the port before this one listens.
    rmSync(ready, { force: true });
    const child = new Child(
      "demo backend",
      DEMO_BACKEND,
      ["serve", folder, "--port", String(wantedPort), "--storage-port", "0", "--ready-file", ready, "--object-delay-ms", "10",
        "--sessions", sessions],
      { env: process.env, log },
    );
    const port = await until("the demo backend's ready file", () => {
      if (!child.running) throw new Error(`the demo backend ended: see ${log}`);
      const text = existsSync(ready) ? readFileSync(ready, "utf8").trim() : "";
      return /^\d+$/.test(text) ? Number(text) : undefined;
    });
    // The build's deployment settings of the demo, as a test build's overrides.
    const built = parseEnvFile(readFileSync(join(folder, "settings.env"), "utf8"));
    const origin = `https://127.0.0.1:${port}`;
    const settings: Record<string, string> = {
      MARLIN_TEST_API_BASE: `${origin}/api/launcher`,
      MARLIN_TEST_TRUST_ANCHORS: built.MARLIN_TRUST_ANCHORS ?? "",
      MARLIN_TEST_MANIFEST_KEY: built.MARLIN_MANIFEST_KEY ?? "",
      MARLIN_TEST_SELF_UPDATE_PUBKEY: built.MARLIN_SELF_UPDATE_PUBKEY ?? "",
      MARLIN_TEST_STORAGE_HOST_SUFFIX: built.MARLIN_STORAGE_HOST_SUFFIX ?? "",
    };
    return new DemoBackend(folder, child, settings, origin, port);
  }

  /** A control path of the demo: POST /demo-control/... or GET /demo-control/requests. */
  control(method: "GET" | "POST", path: string): Promise<string> {
    const url = new URL(path, this.origin);
    const ca = readFileSync(this.settings.MARLIN_TEST_TRUST_ANCHORS!);
    return new Promise((resolveAnswer, reject) => {
      const call = request(url, { method, ca, headers: { "content-length": "0" } }, (answer) => {
        let body = "";
        answer.setEncoding("utf8");
        answer.on("data", (chunk: string) => (body += chunk));
        answer.on("end", () =>
          (answer.statusCode ?? 500) < 300 ? resolveAnswer(body) : reject(new Error(`${method} ${path}: ${answer.statusCode} ${body}`)),
        );
      });
      call.on("error", reject);
      call.end();
    });
  }

  async stop(): Promise<void> {
    await this.child.stop();
  }
}

export interface LauncherRun {
  session: Session;
  /** The launcher's process id. */
  pid: number;
  driver: Child;
}

export class World {
  readonly root: string;
  readonly home: string;
  readonly runtime: string;
  /** Where the folder picker of the test build answers. */
  readonly gameFolder: string;
  /** What the demo's fake installer writes when it runs. */
  readonly installerMarker: string;
  private readonly logs: string;
  private readonly children: Child[] = [];
  private readonly runs: LauncherRun[] = [];
  private readonly sessionFolders: Record<string, string[]> = {};
  backend: DemoBackend | undefined;
  private logCount = 0;

  constructor(name = expect.getState().currentTestName ?? "test") {
    // Short: socket paths below it must fit in 108 bytes.
    this.root = realpathSync(mkdtempSync(join(tmpdir(), "mw-")));
    writeFileSync(join(this.root, "test-name"), `${name}\n`);
    this.home = join(this.root, "home");
    this.runtime = join(this.root, "runtime");
    this.gameFolder = join(this.root, "games", "L2 Marlin");
    this.installerMarker = join(this.root, "installer-ran");
    this.logs = join(this.root, "logs");
    for (const sub of ["home", "config", "data", "cache", "logs", "games"]) mkdirSync(join(this.root, sub), { recursive: true });
    mkdirSync(this.runtime, { mode: 0o700 });
    // The session's own folders (tools/with-test-session.sh): a test adds nothing there.
    for (const variable of ["HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) {
      const folder = process.env[variable];
      if (folder) this.sessionFolders[folder] = listing(folder);
    }
  }

  log(name: string): string {
    return join(this.logs, `${++this.logCount}-${name}.log`);
  }

  async startBackend(template: string, port = 0): Promise<DemoBackend> {
    this.backend = await DemoBackend.serve(
      template, join(this.root, "demo-ready"), this.log("demo-backend"), join(this.root, "demo-sessions.json"), port,
    );
    this.children.push(this.backend.child);
    return this.backend;
  }

  /**
   * Ends the backend and serves the same folder again on the same port (the
   * launcher's stored session belongs to its address), as a server that was
   * restarted: only what it kept of its sessions is left of the last run.
   */
  async restartBackend(): Promise<DemoBackend> {
    const { folder, port } = this.backend!;
    await this.backend!.stop();
    return this.startBackend(folder, port);
  }

  /** The launcher's environment: this world's folders and the demo's settings; an undefined extra leaves its variable out. */
  env(extra: Record<string, string | undefined> = {}): NodeJS.ProcessEnv {
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      DISPLAY: process.env.DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
      LANG: "C.UTF-8",
      HOME: this.home,
      XDG_CONFIG_HOME: join(this.root, "config"),
      XDG_DATA_HOME: join(this.root, "data"),
      XDG_CACHE_HOME: join(this.root, "cache"),
      XDG_RUNTIME_DIR: this.runtime,
      TMPDIR: join(this.root, "home"),
      // Root in a container, on Xvfb: tests only.
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      // No accessibility bus and no dconf: the session bus would start them
      // with the session's own runtime folder, and they would outlive the test.
      NO_AT_BRIDGE: "1",
      AT_SPI_BUS_ADDRESS: `unix:path=${join(this.root, "no-accessibility-bus")}`,
      WEBKIT_A11Y_BUS_ADDRESS: `unix:path=${join(this.root, "no-accessibility-bus")}`,
      GSETTINGS_BACKEND: "memory",
      MARLIN_TEST_FOLDER_PICKER: this.gameFolder,
      MARLIN_DEMO_INSTALLER_MARKER: this.installerMarker,
      ...(this.backend?.settings ?? {}),
      ...extra,
    };
    return env;
  }

  /** Starts the launcher through a WebKitWebDriver of its own; resolves once the driver holds its window. */
  async launch(extra: Record<string, string | undefined> = {}): Promise<LauncherRun> {
    const env = this.env(extra);
    const port = await freePort();
    const driver = new Child("WebKitWebDriver", "WebKitWebDriver", [`--port=${port}`], { env, log: this.log("webdriver") });
    this.children.push(driver);
    const base = `http://127.0.0.1:${port}`;
    await until("WebKitWebDriver", async () => {
      if (!driver.running) throw new Error("WebKitWebDriver ended");
      return driverReady(base);
    });
    const program = realpathSync(PROGRAM);
    let pid: number | undefined;
    let created = false;
    const creating = Session.create(base, { binary: PROGRAM, args: ["--automation"] });
    // A launcher that fails to start leaves the driver waiting for it.
    const started = until(
      "the launcher to start",
      () => {
        if (created) return true;
        const [found] = childrenRunning(driver.pid, program);
        if (found !== undefined) pid = found;
        else if (pid !== undefined) throw new Error(`the launcher ended during its start: see ${this.logs}`);
        return undefined;
      },
      60_000,
    );
    started.catch(() => {});
    const session = await Promise.race([creating, started.then(() => creating)]).finally(() => (created = true));
    if (pid === undefined) [pid] = childrenRunning(driver.pid, program);
    if (pid === undefined) throw new Error("the driver's session has no launcher process");
    const run = { session, pid, driver };
    this.runs.push(run);
    return run;
  }

  /** Starts the program a second time, as a player would, outside the driver. */
  startAgain(): Child {
    const child = new Child("second start", PROGRAM, [], { env: this.env(), log: this.log("second-start") });
    this.children.push(child);
    return child;
  }

  /**
   * Ends one launcher the way a player does, through the page's close
   * button (the driver would kill it on its own), then ends the driver.
   */
  async close(run: LauncherRun): Promise<void> {
    if (alive(run.pid)) {
      try {
        await run.session.click(await run.session.find(".window-close"));
      } catch {
        // A hidden window's button cannot be pressed: the same command, sent by the page's bridge.
        await run.session.execute('window.__MARLIN__.invoke("plugin:window|close", {}); return null;').catch(() => {});
      }
    }
    await until("the launcher to end", () => !alive(run.pid), 15_000).catch(() => endProcess(run.pid));
    await run.session.delete().catch(() => {});
    await run.driver.stop();
  }

  /** Ends every process of this world, checks what it left and removes its folder. */
  async end(): Promise<string[]> {
    const problems: string[] = [];
    // A test that failed half-way leaves its launcher open.
    for (const run of this.runs) await this.close(run);
    // Game clients the launcher started run on their own.
    for (const pid of this.standIns()) {
      await endProcess(pid);
    }
    for (const child of this.children.reverse()) await child.stop();

    for (const socket of socketsIn(this.root)) problems.push(`socket left behind: ${socket}`);
    for (const [folder, before] of Object.entries(this.sessionFolders)) {
      const added = listing(folder).filter((path) => !before.includes(path));
      for (const path of added) problems.push(`file left outside the test's folders: ${path}`);
    }
    for (const item of await launcherItems()) {
      problems.push(`keyring item left behind: ${item}`);
      await deleteItem(item);
    }
    if (problems.length === 0 && !process.env.MARLIN_E2E_KEEP) rmSync(this.root, { recursive: true, force: true });
    else problems.push(`the test's folder is kept: ${this.root}`);
    return problems;
  }

  /** Process ids of the stand-in game clients started from this world's game folder. */
  standIns(): number[] {
    // Each run of the stand-in leaves a record named after its pid, next to it.
    const runs = listing(this.gameFolder).filter((path) => path.endsWith("/stand-in-runs"));
    return runs
      .flatMap((folder) => readdirSync(folder).filter((name) => /^\d+$/.test(name)))
      .map(Number)
      .filter((pid) => alive(pid) && (executableOf(pid) ?? "").startsWith(this.gameFolder));
  }
}

/** A world of its own for each test of the file, ended and checked after it. */
export function worldPerTest(): () => World {
  let world: World | undefined;
  beforeEach(() => {
    world = new World();
  });
  afterEach(async () => {
    expect(await world!.end()).toEqual([]);
  });
  return () => world!;
}

// Benchmark, not a test (./dev.sh bench runs it), on the demo backend.
// Each figure is a median of several runs, printed beside a baseline
// measured the same way in the same run and beside its goal:
//  - start of the program to its sign-in view painted, against WebKit's
//    own MiniBrowser started the same way to a small page painted (both
//    without a WebDriver: each page reports two frames after its content
//    is there; the launcher through its test build's paint mark);
//  - start through the driver to the sign-in view, against MiniBrowser
//    through the same driver;
//  - pressing Play to the stand-in game client's window, against the
//    stand-in started directly from a copy of the installed client;
//  - the dashboard at rest (signed in, news with images, the carousel
//    running, the pointer outside the window): CPU of the launcher and its
//    WebKit processes over 60 s shown and over 60 s minimised, and their
//    proportional set size, against the bare WebKitGTK window of
//    bench_window.
// The launcher runs as a player's does: with WebKit's own choice of
// compositing, not the tests' switch that turns it off.
// MARLIN_BENCH_ONLY=rest measures the dashboard at rest alone (on a client
// installed as in the full run); MARLIN_BENCH_VERBOSE=1 also prints each run
// and, at rest, what each kind of process of the tree spends and holds.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { it } from "vitest";
import { closeDialog, timeDialog } from "./dialog-timing";
import { IconifyRequests, movePointer, setMapped, topWindows, WindowWatch } from "./display";
import { demoTemplate, launchAgainstDemo, signInWithFactor } from "./journeys";
import { deleteItem, launcherItems } from "./keyring";
import { click, mainButtonReady, pressMainButton, visibility, waitForView } from "./page";
import { Child, childrenRunning, endProcess, freePort, sleep, until } from "./processes";
import { memoryKiB, treeByCommand, treePssKiB, treeTicksByCommand } from "./usage";
import { driverReady, Session } from "./webdriver";
import { BUILD, PROGRAM, ROOT, World } from "./world";

const RUNS = Number(process.env.MARLIN_BENCH_RUNS ?? 5);
const IDLE_RUNS = Number(process.env.MARLIN_BENCH_IDLE_RUNS ?? 3);
const ONLY_REST = process.env.MARLIN_BENCH_ONLY === "rest";
const VERBOSE = !!process.env.MARLIN_BENCH_VERBOSE;
const IDLE_MS = 60_000;
const SETTLE_MS = 10_000;
const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
const BARE_WINDOW = join(BUILD, "bench", "bench_window");
const SIGN_IN_MARK = ".auth-form #login-email";
const DASHBOARD_MARK = ".dashboard .news-card.current img.news-art";
const MINI_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const SMALL_PAGE = `data:text/html,${encodeURIComponent('<!doctype html><form class="auth-form"><input id="login-email"></form>')}`;

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

/** The world's environment as a player's: WebKit chooses its compositing itself. */
const playerEnv = (world: World, extra: Record<string, string> = {}): NodeJS.ProcessEnv => {
  const env = world.env(extra);
  delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
  return env;
};

const nowMicros = (): number => Number(process.hrtime.bigint() / 1000n);

/** A program started with its standard output read line by line; ended by its own id. */
function startReading(command: string, args: string[], env: NodeJS.ProcessEnv, onLine: (line: string) => void) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
  let buffered = "";
  child.stdout!.setEncoding("utf8");
  child.stdout!.on("data", (chunk: string) => {
    buffered += chunk;
    for (let at; (at = buffered.indexOf("\n")) >= 0; buffered = buffered.slice(at + 1)) onLine(buffered.slice(0, at));
  });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  return { pid: child.pid!, exited };
}

/** The launcher's instance socket: a launcher ended by a signal leaves it behind. */
const dropInstanceSocket = (world: World) => rmSync(join(world.runtime, "com.l2marlin.launcher", "instance.sock"), { force: true });

/** Starts the launcher outside any driver; resolves with its pid and the monotonic time its mark was painted. */
async function launcherToMark(world: World, mark: string): Promise<{ pid: number; exited: Promise<void>; startedUs: number; paintedUs: number }> {
  let painted: number | undefined;
  const startedUs = nowMicros();
  const child = startReading(PROGRAM, [], playerEnv(world, { MARLIN_TEST_PAINT_MARK: mark }), (line) => {
    const found = /^painted (\d+)$/.exec(line);
    if (found && painted === undefined) painted = Number(found[1]);
  });
  const paintedUs = await until(`the launcher's mark ${mark}`, () => painted, 60_000, 2);
  return { ...child, startedUs, paintedUs };
}

async function endLauncher(world: World, pid: number, exited: Promise<void>): Promise<void> {
  await endProcess(pid);
  await exited;
  dropInstanceSocket(world);
}

/** Start to paint without a driver: the launcher to its sign-in view, MiniBrowser to a small page. */
async function startToPaint(world: World): Promise<{ launcher: number; browser: number }> {
  let arrived: number | undefined;
  const beacon = createServer((request, answer) => {
    if (request.url === "/painted" && arrived === undefined) arrived = nowMicros();
    answer.writeHead(204).end();
  });
  await new Promise<void>((resolve) => beacon.listen(0, "127.0.0.1", resolve));
  const port = (beacon.address() as { port: number }).port;
  const page = `data:text/html,${encodeURIComponent(
    `<!doctype html><form class="auth-form"><input id="login-email"></form><script>requestAnimationFrame(() => requestAnimationFrame(() => { new Image().src = "http://127.0.0.1:${port}/painted"; }));</script>`,
  )}`;
  try {
    const browserStarted = nowMicros();
    const browser = startReading(MINI_BROWSER, [page], playerEnv(world), () => {});
    const browserPainted = await until("MiniBrowser's page", () => arrived, 60_000, 2);
    await endProcess(browser.pid);
    await browser.exited;

    const launcher = await launcherToMark(world, SIGN_IN_MARK);
    await endLauncher(world, launcher.pid, launcher.exited);
    return { launcher: (launcher.paintedUs - launcher.startedUs) / 1000, browser: (browserPainted - browserStarted) / 1000 };
  } finally {
    beacon.close();
  }
}

/** bench_window's page in a folder, its files named relative to it as a bare window loads them from files. */
function barePage(folder: string): string {
  const source = join(ROOT, "bench", "data", "paint_page");
  cpSync(source, folder, { recursive: true });
  const index = join(folder, "index.html");
  writeFileSync(index, readFileSync(index, "utf8").replaceAll('"/assets/', '"assets/'));
  return index;
}

interface Rest {
  shownTicks: number;
  hiddenTicks: number;
  pssKiB: number;
  barePssKiB: number;
  /** Per command name: CPU ticks shown, then minimised; PSS and its anonymous part in KiB. */
  detail: string[];
}

/** Per command name of a tree: its PSS and the anonymous part of it, in MiB. */
function memoryDetail(root: number): string {
  const anon = treeByCommand(root, (pid) => memoryKiB(pid, "Pss_Anon"));
  return [...treeByCommand(root, (pid) => memoryKiB(pid))]
    .map(([name, pss]) => `${name} ${(pss / 1024).toFixed(1)} (anon ${((anon.get(name) ?? 0) / 1024).toFixed(1)})`)
    .join(", ");
}

const cpu = (ticks: number) => (100 * ticks) / TICKS_PER_SECOND / (IDLE_MS / 1000);

const cpuDetail = (ticks: Map<string, number>): string => [...ticks].map(([name, t]) => `${name} ${cpu(t).toFixed(2)}`).join(", ");

const sumOf = (ticks: Map<string, number>): number => [...ticks.values()].reduce((a, b) => a + b, 0);

/** One fresh launcher on the restored dashboard at rest, then one bare window settled as long. */
async function dashboardAtRest(world: World, page: string): Promise<Rest> {
  const launcher = await launcherToMark(world, DASHBOARD_MARK);
  let rest: Omit<Rest, "barePssKiB">;
  try {
    // Outside the window (the display is 1920 x 1080, the window 1280 x 720 in its middle).
    await movePointer(2, 2);
    await sleep(SETTLE_MS);
    const pssKiB = treePssKiB(launcher.pid);
    const launcherMemory = memoryDetail(launcher.pid);
    const shown = await treeTicksByCommand(launcher.pid, IDLE_MS);
    const window = (await topWindows()).find((w) => w.pid === launcher.pid && w.viewable);
    if (!window) throw new Error("the launcher shows no window");
    await setMapped(window.id, false);
    await sleep(2_000);
    const hidden = await treeTicksByCommand(launcher.pid, IDLE_MS);
    await setMapped(window.id, true);
    rest = {
      shownTicks: sumOf(shown),
      hiddenTicks: sumOf(hidden),
      pssKiB,
      detail: [`CPU shown: ${cpuDetail(shown)}`, `CPU minimised: ${cpuDetail(hidden)}`, `PSS MiB: ${launcherMemory}`],
    };
  } finally {
    await endLauncher(world, launcher.pid, launcher.exited);
  }

  let painted = false;
  const bare = startReading(BARE_WINDOW, ["--bare", page], world.env(), (line) => (painted ||= line === "painted"));
  try {
    await until("the bare window's paint", () => painted, 60_000);
    await sleep(SETTLE_MS);
    return { ...rest, barePssKiB: treePssKiB(bare.pid), detail: [...rest.detail, `bare PSS MiB: ${memoryDetail(bare.pid)}`] };
  } finally {
    await endProcess(bare.pid);
    await bare.exited;
  }
}

/** Start of a browser binary by the driver until the sign-in form is shown. */
async function startToForm(world: World, binary: string, page?: string): Promise<number> {
  const env = world.env();
  const port = await freePort();
  const driver = new Child("WebKitWebDriver", "WebKitWebDriver", [`--port=${port}`], { env, log: world.log("bench-driver") });
  const base = `http://127.0.0.1:${port}`;
  await until("WebKitWebDriver", () => driverReady(base));
  const started = performance.now();
  const session = await Session.create(base, { binary, args: ["--automation"] });
  if (page) await session.navigate(page);
  await until("the sign-in form", () => session.execute<boolean>('return !!document.querySelector(".auth-form #login-email");'), 60_000, 5);
  const elapsed = performance.now() - started;
  if (binary === MINI_BROWSER) {
    for (const pid of childrenRunning(driver.pid, binary)) await endProcess(pid);
  } else {
    await session.execute('window.__MARLIN__.invoke("plugin:window|close", {}); return null;').catch(() => {});
    for (const pid of childrenRunning(driver.pid, binary)) await until("the launcher to end", () => !childrenRunning(driver.pid, binary).includes(pid), 15_000);
  }
  await session.delete().catch(() => {});
  await driver.stop();
  return elapsed;
}

it("window timings", async () => {
  const world = new World("timings");
  const timedRuns = ONLY_REST ? 0 : RUNS;
  try {
    await world.startBackend(demoTemplate());

    const paintLauncher: number[] = [];
    const paintBrowser: number[] = [];
    for (let i = 0; i < timedRuns; i++) {
      const { launcher, browser } = await startToPaint(world);
      paintLauncher.push(launcher);
      paintBrowser.push(browser);
      if (VERBOSE) console.log(`start to paint: launcher ${launcher.toFixed(0)} ms, MiniBrowser ${browser.toFixed(0)} ms`);
    }

    const launcherStart: number[] = [];
    const browserStart: number[] = [];
    for (let i = 0; i < timedRuns; i++) {
      browserStart.push(await startToForm(world, MINI_BROWSER, SMALL_PAGE));
      launcherStart.push(await startToForm(world, PROGRAM));
    }

    // One install, then several plays; a second start brings the hidden window back between them.
    mkdirSync(world.gameFolder, { recursive: true });
    const run = await launchAgainstDemo(world);
    await signInWithFactor(run, false);

    // The About dialog's first screen of licences against the settings dialog, the same modal without them.
    const about: number[] = [];
    const settings: number[] = [];
    for (let i = 0; i < timedRuns; i++) {
      settings.push(await timeDialog(run.session, "Ajustes", "settings"));
      about.push(await timeDialog(run.session, "Acerca de", "about licences"));
      await closeDialog(run.session);
      await until("the dialog to close", () => run.session.execute<boolean>('return !document.querySelector("dialog[open]");'));
    }
    await pressMainButton(run.session, /DESCARGAR/);
    const playable = () => run.session.execute<boolean>('return !!document.querySelector(".main-button.kind-play:not([disabled])");');
    await until("the client to be installed", playable, 120_000);

    const play: number[] = [];
    const iconify = new IconifyRequests();
    for (let i = 0; i < timedRuns; i++) {
      const before = new Set(world.standIns());
      const asked = await iconify.countFor(run.pid);
      // Timed from the press itself, once JUGAR takes presses.
      await mainButtonReady(run.session, /JUGAR/);
      const started = performance.now();
      await click(run.session, ".action-bar .main-button");
      const game = await until("the stand-in", () => world.standIns().find((pid) => !before.has(pid)), 30_000, 5);
      const watch = new WindowWatch();
      await until("the stand-in's window", () => watch.viewable(game), 30_000, 5);
      play.push(performance.now() - started);
      // Hidden where a tray shows the icon, else minimised.
      await until("the launcher to be put aside", async () => ((await visibility(run.session)) === "hidden" || (await iconify.countFor(run.pid)) > asked ? true : undefined), 30_000);
      await endProcess(game);
      await world.startAgain().exited;
      await until("the launcher's window back", async () => ((await visibility(run.session)) === "visible" ? true : undefined));
      await until("Play to be offered again", playable, 30_000);
    }
    iconify.stop();
    await world.close(run);

    // The dashboard at rest: a remembered session brings each fresh launcher
    // straight to it, without a driver.
    const remembering = await world.launch();
    await waitForView(remembering.session, "login");
    await signInWithFactor(remembering, true);
    await world.close(remembering);
    const page = barePage(join(world.root, "bare-page"));
    const rests: Rest[] = [];
    try {
      for (let i = 0; i < IDLE_RUNS; i++) rests.push(await dashboardAtRest(world, page));
    } finally {
      for (const item of await launcherItems()) await deleteItem(item);
    }

    // The same program started directly, showing its window without the handshake.
    const direct = join(world.root, "direct");
    cpSync(join(world.gameFolder, "system"), direct, { recursive: true });
    chmodSync(join(direct, "l2.exe"), 0o700);
    writeFileSync(join(direct, "stand-in.mode"), "no-connect lifetime=30\n");
    const standIn: number[] = [];
    for (let i = 0; i < timedRuns; i++) {
      const started = performance.now();
      const child = new Child("stand-in", join(direct, "l2.exe"), [`-marlin-guard=${"0".repeat(64)}`], {
        env: world.env(),
        cwd: direct,
        log: world.log("bench-stand-in"),
      });
      const watch = new WindowWatch();
      await until("the stand-in's window", () => watch.viewable(child.pid), 30_000, 5);
      standIn.push(performance.now() - started);
      await child.stop();
    }

    const line = (name: string, values: number[], baseline: number[], baselineName: string) =>
      `${name.padEnd(38)} median ${median(values).toFixed(0).padStart(6)} ms   ${baselineName.padEnd(34)} median ${median(baseline).toFixed(0).padStart(6)} ms   ratio ${(median(values) / median(baseline)).toFixed(2)}`;
    const shown = median(rests.map((r) => cpu(r.shownTicks)));
    const hidden = median(rests.map((r) => cpu(r.hiddenTicks)));
    const pss = median(rests.map((r) => r.pssKiB / 1024));
    const barePss = median(rests.map((r) => r.barePssKiB / 1024));
    const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
    const timed = [
      `${line("start -> sign-in view painted", paintLauncher, paintBrowser, "MiniBrowser start -> page painted")}   (goal <= 1.20)`,
      line("start -> sign-in view (WebDriver)", launcherStart, browserStart, "MiniBrowser start -> small form"),
      line("Play pressed -> stand-in window shown", play, standIn, "stand-in started directly -> window"),
      line("About pressed -> licences painted", about, settings, "Ajustes pressed -> dialog painted"),
    ];
    const timedRunLines = [
      `  runs: paint ${paintLauncher.map((v) => v.toFixed(0)).join(" ")} | MiniBrowser ${paintBrowser.map((v) => v.toFixed(0)).join(" ")}`,
      `        start ${launcherStart.map((v) => v.toFixed(0)).join(" ")} | MiniBrowser ${browserStart.map((v) => v.toFixed(0)).join(" ")}`,
      `        play ${play.map((v) => v.toFixed(0)).join(" ")} | direct ${standIn.map((v) => v.toFixed(0)).join(" ")}`,
      `        about ${about.map((v) => v.toFixed(0)).join(" ")} | settings ${settings.map((v) => v.toFixed(0)).join(" ")}`,
    ];
    console.log(
      [
        `window timings, ${ONLY_REST ? "the dashboard at rest only" : `${RUNS} runs each`} (demo backend, debug test build, Xvfb; load average ${load})`,
        ...(ONLY_REST ? [] : timed),
        `dashboard at rest, ${IDLE_RUNS} runs of ${IDLE_MS / 1000} s (launcher and its WebKit processes, pointer outside):`,
        `  CPU shown      median ${shown.toFixed(2).padStart(6)} % of one core   (goal <= 1.00)`,
        `  CPU minimised  median ${hidden.toFixed(2).padStart(6)} % of one core   (goal <= 0.20)`,
        `  PSS settled    median ${pss.toFixed(1).padStart(6)} MiB   bare WebKitGTK window median ${barePss.toFixed(1)} MiB   ratio ${(pss / barePss).toFixed(2)}   (goal <= 1.20)`,
        ...(ONLY_REST ? [] : timedRunLines),
        `        CPU shown ${rests.map((r) => cpu(r.shownTicks).toFixed(2)).join(" ")} | minimised ${rests.map((r) => cpu(r.hiddenTicks).toFixed(2)).join(" ")}`,
        `        PSS ${rests.map((r) => (r.pssKiB / 1024).toFixed(0)).join(" ")} | bare ${rests.map((r) => (r.barePssKiB / 1024).toFixed(0)).join(" ")} MiB`,
        ...(VERBOSE ? rests.flatMap((r, i) => r.detail.map((d) => `  rest ${i + 1}: ${d}`)) : []),
      ].join("\n"),
    );
  } finally {
    const problems = await world.end();
    if (problems.length) console.log(problems.join("\n"));
  }
}, 1_800_000);

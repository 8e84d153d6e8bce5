// Benchmark, not a test (./dev.sh bench runs it): how long the launcher
// takes from its start to the sign-in view, and from pressing Play to the
// stand-in game client's window, on the demo client. Each is printed as a
// median of several runs, beside a baseline measured the same way in the
// same run: WebKit's own MiniBrowser started by the same driver showing a
// small page, and the stand-in started directly from a copy of the
// installed client.
import { chmodSync, cpSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { closeDialog, timeDialog } from "./dialog-timing";
import { IconifyRequests, WindowWatch } from "./display";
import { demoTemplate, launchAgainstDemo, signInWithFactor } from "./journeys";
import { clickButton, visibility } from "./page";
import { Child, childrenRunning, endProcess, freePort, until } from "./processes";
import { driverReady, Session } from "./webdriver";
import { PROGRAM, World } from "./world";

const RUNS = Number(process.env.MARLIN_BENCH_RUNS ?? 5);
const MINI_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const SMALL_PAGE = `data:text/html,${encodeURIComponent('<!doctype html><form class="auth-form"><input id="login-email"></form>')}`;

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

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
  try {
    await world.startBackend(demoTemplate());

    const launcherStart: number[] = [];
    const browserStart: number[] = [];
    for (let i = 0; i < RUNS; i++) {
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
    for (let i = 0; i < RUNS; i++) {
      settings.push(await timeDialog(run.session, "Ajustes", "settings"));
      about.push(await timeDialog(run.session, "Acerca de", "about licences"));
      await closeDialog(run.session);
      await until("the dialog to close", () => run.session.execute<boolean>('return !document.querySelector("dialog[open]");'));
    }
    await clickButton(run.session, ".action-bar", /DESCARGAR/);
    const playable = () => run.session.execute<boolean>('return !!document.querySelector(".main-button.kind-play:not([disabled])");');
    await until("the client to be installed", playable, 120_000);

    const play: number[] = [];
    const iconify = new IconifyRequests();
    for (let i = 0; i < RUNS; i++) {
      const before = new Set(world.standIns());
      const asked = await iconify.countFor(run.pid);
      const started = performance.now();
      await clickButton(run.session, ".action-bar", /JUGAR/);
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

    // The same program started directly, showing its window without the handshake.
    const direct = join(world.root, "direct");
    cpSync(join(world.gameFolder, "system"), direct, { recursive: true });
    chmodSync(join(direct, "l2.exe"), 0o700);
    writeFileSync(join(direct, "stand-in.mode"), "no-connect lifetime=30\n");
    const standIn: number[] = [];
    for (let i = 0; i < RUNS; i++) {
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
    console.log(
      [
        `window timings, ${RUNS} runs each (demo backend, debug test build, Xvfb)`,
        line("start -> sign-in view", launcherStart, browserStart, "MiniBrowser start -> small form"),
        line("Play pressed -> stand-in window shown", play, standIn, "stand-in started directly -> window"),
        line("About pressed -> licences painted", about, settings, "Ajustes pressed -> dialog painted"),
        `  runs: start ${launcherStart.map((v) => v.toFixed(0)).join(" ")} | MiniBrowser ${browserStart.map((v) => v.toFixed(0)).join(" ")}`,
        `        play ${play.map((v) => v.toFixed(0)).join(" ")} | direct ${standIn.map((v) => v.toFixed(0)).join(" ")}`,
        `        about ${about.map((v) => v.toFixed(0)).join(" ")} | settings ${settings.map((v) => v.toFixed(0)).join(" ")}`,
      ].join("\n"),
    );
  } finally {
    const problems = await world.end();
    if (problems.length) console.log(problems.join("\n"));
  }
}, 600_000);

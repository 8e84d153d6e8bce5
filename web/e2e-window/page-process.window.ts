// The page's web process ending under the window: the launcher loads the
// page again in a new one, where a remembered session restores itself and
// the player's clicks act. The driver's session ends with the web process,
// so the launcher runs here on its own, telling each painted dashboard
// through its test build's paint mark.
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { promisify } from "node:util";
import { expect, it } from "vitest";
import { launchAgainstDemo, signInWithFactor } from "./journeys";
import { deleteItem, launcherItems } from "./keyring";
import { Child, childrenNamed, until } from "./processes";
import { PROGRAM, worldPerTest } from "./world";

const world = worldPerTest();
const run = promisify(execFile);

/** The launcher's web processes: the engine runs the page in one of its own. */
const webProcesses = (launcher: number) => childrenNamed(launcher, "WebKitWebProcess");

const paintedIn = (log: string) => readFileSync(log, "utf8").split("\n").filter((line) => /^painted \d+$/.test(line)).length;

it("loads the page again when its web process is killed: the remembered session's dashboard comes back and takes clicks", async () => {
  const first = await launchAgainstDemo(world());
  await signInWithFactor(first, true);
  await world().close(first);

  const log = world().log("launcher");
  const launcher = new Child("launcher", PROGRAM, [], { env: world().env({ MARLIN_TEST_PAINT_MARK: ".dashboard" }), log });
  try {
    await until("the dashboard painted", () => paintedIn(log) === 1);
    const [dead] = webProcesses(launcher.pid);
    expect(dead).toBeDefined();
    process.kill(dead!, "SIGKILL");

    await until("the dashboard painted again", () => paintedIn(log) === 2, 60_000);
    expect(webProcesses(launcher.pid).filter((pid) => pid !== dead)).toHaveLength(1);
    expect(readFileSync(log, "utf8")).toMatch(/the page's web process crashed; loading the page again/);

    // The player's click on the title bar's close button ends the program.
    const { stdout } = await run("xdotool", ["search", "--pid", String(launcher.pid), "--onlyvisible", "--name", "^L2 Marlin$"]);
    const window = stdout.trim().split("\n")[0]!;
    const { stdout: geometry } = await run("xdotool", ["getwindowgeometry", "--shell", window]);
    const width = Number(/WIDTH=(\d+)/.exec(geometry)![1]);
    await run("xdotool", ["mousemove", "--window", window, String(width - 24), "28", "click", "1"]);
    expect(await launcher.wait(15_000)).toEqual({ code: 0, signal: null });
  } finally {
    await launcher.stop();
    // The remembered session was the test's own.
    for (const item of await launcherItems()) await deleteItem(item);
  }
});

// The launcher's own update through the real window: found at start,
// downloaded and verified, then handed to the demo's installer, which
// starts the launcher again once the first has ended, as the notice
// promises; the new start removes the folder the installer ran from.
import { existsSync, readdirSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { showsWindow } from "./display";
import { launchAgainstDemo } from "./journeys";
import { click, waitForText } from "./page";
import { alive, endProcess, executableOf, until } from "./processes";
import { PROGRAM, socketsIn, worldPerTest } from "./world";

const world = worldPerTest();

/** Every process below `pid` (its children, theirs, and so on). */
function descendantsOf(pid: number): number[] {
  const parents = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(parent, [...(parents.get(parent) ?? []), Number(entry)]);
    } catch {
      // Gone while listed.
    }
  }
  const found: number[] = [];
  const walk = (of: number) => {
    for (const child of parents.get(of) ?? []) {
      found.push(child);
      walk(child);
    }
  };
  walk(pid);
  return found;
}

it("finds the newer release, verifies it and hands over to its installer, which starts the launcher again", async () => {
  const w = world();
  const run = await launchAgainstDemo(w);
  await waitForText(run.session, ".launcher-self-update .self-update-title", /^Versión 0\.1\.23 lista para instalar$/);
  await waitForText(run.session, ".launcher-self-update .self-update-line", /^La descarga y su firma ya están verificadas\.$/);
  expect(existsSync(w.installerMarker)).toBe(false);

  // The click ends the launcher, on a slow machine before the driver has
  // answered the click, which the driver then reports as an error: the
  // click's own failure counts only when the launcher stays.
  const clicked = click(run.session, ".launcher-self-update .self-update-action").then(
    () => undefined,
    (error: unknown) => error,
  );
  await until("the launcher to end", () => !alive(run.pid), 20_000).catch(async (error: unknown) => {
    throw (await clicked) ?? error;
  });
  // The installer's process becomes the new launcher.
  const marker = await until(
    "the installer to run",
    () => (existsSync(w.installerMarker) ? (/\npid (\d+)\n/.exec(readFileSync(w.installerMarker, "utf8")) ?? undefined) : undefined),
    20_000,
  );
  expect(readFileSync(w.installerMarker, "utf8")).toMatch(/^0\.1\.23 \/P \/UPDATE\n/);
  const again = Number(marker[1]);
  const program = realpathSync(PROGRAM);
  await until("the launcher to come back with its window", async () => executableOf(again) === program && showsWindow(again), 60_000);
  // What the hand-over left goes at that start.
  await until("the installer's folder to go", () => readdirSync(w.runtime).every((name) => !name.startsWith("l2marlin-update-")), 20_000);

  // Without a driver the new launcher can only be ended by its id; its web
  // processes end with it.
  const helpers = descendantsOf(again);
  await endProcess(again);
  await until("the new launcher's processes to end", () => helpers.every((pid) => !alive(pid)), 20_000);
  // Ended by a signal, it leaves its instance socket for the next start
  // to clear; that one alone, so any other socket still fails the test.
  const instanceSocket = join(w.runtime, "com.l2marlin.launcher", "instance.sock");
  expect(socketsIn(w.root)).toEqual([instanceSocket]);
  rmSync(instanceSocket);
  await w.close(run);
});

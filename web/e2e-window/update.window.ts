// The launcher's own update through the real window: found at start,
// downloaded and verified, then handed to the demo's fake installer, and
// the launcher ends.
import { existsSync, readFileSync } from "node:fs";
import { expect, it } from "vitest";
import { launchAgainstDemo } from "./journeys";
import { click, waitForText } from "./page";
import { alive, until } from "./processes";
import { worldPerTest } from "./world";

const world = worldPerTest();

it("finds the newer release, verifies it and hands over to its installer, which runs as the launcher ends", async () => {
  const w = world();
  const run = await launchAgainstDemo(w);
  await waitForText(run.session, ".launcher-self-update .self-update-title", /^Versión 0\.1\.23 lista para instalar$/);
  await waitForText(run.session, ".launcher-self-update .self-update-line", /^La descarga y su firma ya están verificadas\.$/);
  expect(existsSync(w.installerMarker)).toBe(false);

  await click(run.session, ".launcher-self-update .self-update-action");
  await until("the launcher to end", () => !alive(run.pid), 20_000);
  await until("the installer to run", () => existsSync(w.installerMarker), 20_000);
  expect(readFileSync(w.installerMarker, "utf8")).toMatch(/^0\.1\.23\b/);
  await w.close(run);
});

// The About dialog in the real window: its first screen of licences drawn
// at once, the whole text the same as the notices file the build installs,
// and the one version of the build wherever the program tells it.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { timeDialog } from "./dialog-timing";
import { launchAgainstDemo, signInWithFactor } from "./journeys";
import { until } from "./processes";
import { BUILD, PROGRAM, worldPerTest } from "./world";

const world = worldPerTest();

// FNV-1a over UTF-16 code units, the same text in the page and here.
const CHECKSUM = "const checksum = (text) => { let h = 0x811c9dc5; for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0; return h; }";
const checksum = new Function(`${CHECKSUM}; return checksum;`)() as (text: string) => number;

/** The version of project() in the build's CMake cache. */
function projectVersion(): string {
  const cache = readFileSync(join(BUILD, "CMakeCache.txt"), "utf8");
  const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache)?.[1];
  if (!version) throw new Error("no project version in the CMake cache");
  return version;
}

it("shows the licences' first screen with the dialog, then the whole notices file, and the build's one version", async () => {
  const version = projectVersion();
  expect(execFileSync(PROGRAM, ["--version"], { encoding: "utf8" })).toBe(`l2-marlin-launcher ${version}\n`);

  const run = await launchAgainstDemo(world());
  await signInWithFactor(run, false);
  const { session } = run;
  // What the settings and About dialogs show comes from the self-update's current version.
  const info = await session.executeAsync<{ version: string }>('const done = arguments[0]; window.__MARLIN__.invoke("launcher_info", {}).then(done, () => done({}));');
  expect(info.version).toBe(version);

  await timeDialog(session, "Ajustes", "settings");
  await timeDialog(session, "Acerca de", "about licences");
  // Drawn in the frame that showed the dialog's licences: the header, not yet the rest.
  const first = await session.execute<string>('return document.querySelector(".about-licences").textContent.slice(0, 200);');
  expect(first.startsWith("L2 Marlin Launcher — avisos de terceros\n")).toBe(true);
  expect(await session.execute("return document.querySelector('.about-version').textContent;")).toContain(version);

  const notices = readFileSync(join(BUILD, "THIRD_PARTY_NOTICES.txt"), "utf8");
  await until(
    "the whole notices text",
    () => session.execute<boolean>('const box = document.querySelector(".about-licences"); return box.getAttribute("aria-busy") === "false";'),
    30_000,
  );
  // Compared inside the page: a megabyte does not come back whole through the driver.
  const shown = await session.execute<{ length: number; sum: number }>(`${CHECKSUM}; const text = document.querySelector(".about-licences").textContent; return { length: text.length, sum: checksum(text) };`);
  expect(shown).toEqual({ length: notices.length, sum: checksum(notices) });
  await world().close(run);
});

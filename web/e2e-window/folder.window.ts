// The real folder dialog over the real window (no preset choice): titled in
// the launcher's language like its buttons, and inside the launcher's window
// in both languages.
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { promisify } from "node:util";
import { expect, it } from "vitest";
import { demoTemplate } from "./journeys";
import { clickButton, enterCode, signIn, waitForView } from "./page";
import { until } from "./processes";
import { scaled } from "./time-factor";
import { ACCOUNT, ROOT, worldPerTest } from "./world";

const run = promisify(execFile);
const world = worldPerTest();
const RESULTS = resolve(ROOT, "web", "test-results");

interface Frame {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The mapped top-level window with this title, as the X server places it; none while there is none. */
async function windowNamed(title: string): Promise<Frame | undefined> {
  const info = await run("xwininfo", ["-name", title], { timeout: scaled(5000) }).then(
    (r) => r.stdout,
    () => "",
  );
  if (!/Map State: IsViewable/.test(info)) return undefined;
  const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)![1]);
  const id = /Window id: (0x[0-9a-f]+)/.exec(info)![1]!;
  return { id, x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
}

it("titles the folder dialog in the launcher's language and keeps it inside the launcher's window", async () => {
  // A fresh clone has no results folder yet.
  mkdirSync(RESULTS, { recursive: true });
  const w = world();
  await w.startBackend(demoTemplate());
  // The real dialog: no preset choice.
  const launcher = await w.launch({ MARLIN_TEST_FOLDER_PICKER: undefined });
  const { session } = launcher;
  await waitForView(session, "login");
  await signIn(session, ACCOUNT.email, ACCOUNT.password, false);
  await waitForView(session, "factor");
  await enterCode(session, ACCOUNT.code);
  await waitForView(session, "main");
  const main = (await until("the launcher's window", () => windowNamed("L2 Marlin")))!;

  const cases = [
    { language: "en", settings: /^Settings$/, change: /^Change$/, title: "Marlin Interlude folder" },
    { language: "es", settings: /^Ajustes$/, change: /^Cambiar$/, title: "Carpeta de Marlin Interlude" },
  ];
  for (const c of cases) {
    await session.execute(`document.querySelector(".language-select").value = "${c.language}"; document.querySelector(".language-select").dispatchEvent(new Event("change", { bubbles: true })); return null;`);
    await until(`the page in ${c.language}`, () => session.execute<boolean>(`return document.documentElement.lang === "${c.language}";`));
    await clickButton(session, ".sidebar-footer", c.settings);
    await session.find(".settings-dialog");
    await until("the change button", () => session.execute<boolean>("return [...document.querySelectorAll('.settings-dialog button')].some((b) => !b.disabled && /^(Change|Cambiar)$/.test(b.textContent.trim()));"));
    await clickButton(session, ".settings-dialog", c.change);
    const dialog = (await until(`the dialog titled ${c.title}`, () => windowNamed(c.title)))!;
    await run("import", ["-window", "root", resolve(RESULTS, `folder-dialog-${c.language}.png`)], { timeout: scaled(15_000) });
    expect(dialog.x, c.language).toBeGreaterThanOrEqual(main.x);
    expect(dialog.y, c.language).toBeGreaterThanOrEqual(main.y);
    expect(dialog.x + dialog.width, c.language).toBeLessThanOrEqual(main.x + main.width);
    expect(dialog.y + dialog.height, c.language).toBeLessThanOrEqual(main.y + main.height);
    // Escape closes it as a cancel: nothing chosen, the dialog's settings still open.
    await run("xdotool", ["windowfocus", "--sync", dialog.id, "key", "Escape"], { timeout: scaled(5000) });
    await until("the dialog to close", async () => ((await windowNamed(c.title)) === undefined ? true : undefined));
    await session.execute('document.querySelector(".settings-dialog .modal-close").click(); return null;');
    await until("the settings to close", () => session.execute<boolean>('return document.querySelector(".settings-dialog") === null;'));
  }
  await w.close(launcher);
});

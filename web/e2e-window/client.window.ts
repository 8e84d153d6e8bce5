// The game client through the real window: the folder chosen through the
// test build's picker, the download and its progress, the play with the
// stand-in game client, and the window put aside brought back by a second
// start. The test display has no tray host (and no window manager): the
// window is minimised rather than hidden, so it stays reachable, and here,
// where nothing acts on the request, it stays on screen.
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { IconifyRequests, showsWindow } from "./display";
import { launchAgainstDemo, signInWithFactor } from "./journeys";
import { click, pressMainButton, recordEvent, recorded, textOf, visibility, waitForText } from "./page";
import { endProcess, until } from "./processes";
import { catalogueMessage, exactly } from "./catalogue";
import { worldPerTest, type LauncherRun, type World } from "./world";

const world = worldPerTest();

interface Progress {
  phase: string;
  downloaded: number;
  total: number;
  downloadTotalKnown: boolean;
}

/** Plays the installed client, sees the launcher's window ask to be minimised (no tray icon shows here) and brings it back with a second start; the stand-in's pid. */
async function playAndShowAgain(w: World, run: LauncherRun, iconify: IconifyRequests): Promise<number> {
  const { session } = run;
  await pressMainButton(session, /JUGAR/);
  const [game] = await until("the stand-in game client", () => {
    const running = w.standIns();
    return running.length > 0 ? running : undefined;
  });
  await until("the stand-in's window", () => showsWindow(game!), 30_000);
  await until("the launcher's window to ask to be minimised", () => iconify.askedBy(run.pid), 30_000);
  // Never hidden: with no tray icon nothing could show it again.
  expect(await showsWindow(run.pid)).toBe(true);
  expect(await visibility(session)).toBe("visible");

  const second = w.startAgain();
  expect(await second.wait(15_000)).toEqual({ code: 0, signal: null });
  await until("the launcher's window to come back", () => showsWindow(run.pid));
  await until("the page to be shown", async () => ((await visibility(session)) === "visible" ? true : undefined));
  return game!;
}

/** A launcher against the demo, signed in, with an empty game folder, while the root window's minimise requests are watched. */
async function signedIn(body: (w: World, run: LauncherRun, iconify: IconifyRequests) => Promise<void>): Promise<void> {
  const w = world();
  const iconify = new IconifyRequests();
  try {
    mkdirSync(w.gameFolder, { recursive: true });
    const run = await launchAgainstDemo(w);
    await signInWithFactor(run, false);
    await body(w, run, iconify);
  } finally {
    iconify.stop();
  }
}

/** Presses the download and waits for the client to be installed. */
async function installClient(run: LauncherRun): Promise<void> {
  const { session } = run;
  await pressMainButton(session, /DESCARGAR/);
  await until("the client to be installed", () => session.execute<boolean>('return !!document.querySelector(".main-button.kind-play");'), 90_000);
}

it("downloads the client into the chosen folder with progress, plays it with the window minimised where no tray shows the icon, and a second start shows the window again", async () => {
  await signedIn(async (w, run, iconify) => {
    const { session } = run;
    await recordEvent(session, "test_update_progress");

    await installClient(run);
    await waitForText(session, ".client-status", /^Cliente actualizado$/);
    expect(readdirSync(join(w.gameFolder, "system"))).toContain("l2.exe");

    // The download was told as it went: growing counts below the known total, then the whole.
    const progress = await recorded<Progress>(session, "test_update_progress");
    const downloading = progress.filter((p) => p.phase === "downloading" && p.downloadTotalKnown);
    const total = downloading[0]?.total ?? 0;
    expect(total).toBeGreaterThan(0);
    const counts = downloading.map((p) => p.downloaded);
    expect(counts).toEqual([...counts].sort((a, b) => a - b));
    expect(counts.filter((n) => n > 0 && n < total).length).toBeGreaterThan(1);
    expect(progress[progress.length - 1]).toMatchObject({ phase: "ready", downloaded: total, total });

    await playAndShowAgain(w, run, iconify);
    await w.close(run);
  });
});

it("once the game client ends, the card and the launcher-update notice stop saying it runs, with nothing pressed", async () => {
  await signedIn(async (w, run, iconify) => {
    const { session } = run;
    await waitForText(session, ".launcher-self-update .self-update-title", /0\.1\.23/);
    await installClient(run);
    const game = await playAndShowAgain(w, run, iconify);

    await waitForText(session, ".client-status", /^Cliente en ejecución$/);
    await waitForText(session, ".texture-hint", /^Cierra el juego para aplicar cambios\.$/);
    await click(session, ".launcher-self-update .self-update-action");
    const gameRunning = catalogueMessage("LAUNCHER_UPDATE_GAME_RUNNING");
    await waitForText(session, ".launcher-self-update .self-update-error", exactly(gameRunning));

    await recordEvent(session, "test_play_progress");
    await endProcess(game);
    // The core looks once a second; a loaded machine gets some slack.
    await waitForText(session, ".client-status", /^Cliente actualizado$/, 15_000);
    expect(await textOf(session, ".texture-hint")).not.toBe("Cierra el juego para aplicar cambios.");
    // (The driver answers a missing element's text as null.)
    await until("the notice to drop the refusal", async () => ((await textOf(session, ".launcher-self-update .self-update-error")) ? undefined : true), 15_000);
    expect(await recorded(session, "test_play_progress")).toEqual(["ended"]);
    // The update itself is still offered.
    await waitForText(session, ".launcher-self-update .self-update-title", /0\.1\.23/);
    await w.close(run);
  });
});

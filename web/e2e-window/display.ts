// What the X server shows: the top-level windows, whose process owns each
// (_NET_WM_PID) and whether it is mapped. Read with x11-utils.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";

import { scaled } from "./time-factor";

const run = promisify(execFile);

export interface TopWindow {
  id: string;
  pid: number | undefined;
  viewable: boolean;
}

async function output(command: string, args: string[]): Promise<string> {
  try {
    return (await run(command, args, { timeout: scaled(5000) })).stdout;
  } catch {
    // A window that went away between listing and asking.
    return "";
  }
}

export async function topWindows(): Promise<TopWindow[]> {
  const tree = await output("xwininfo", ["-root", "-children"]);
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]!);
  return Promise.all(
    ids.map(async (id) => {
      const [pidText, info] = await Promise.all([output("xprop", ["-id", id, "_NET_WM_PID"]), output("xwininfo", ["-id", id])]);
      const pid = /= (\d+)/.exec(pidText);
      return { id, pid: pid ? Number(pid[1]) : undefined, viewable: /Map State: IsViewable/.test(info) };
    }),
  );
}

/** True when a top-level window of `pid` is mapped. */
export async function showsWindow(pid: number): Promise<boolean> {
  return (await topWindows()).some((w) => w.pid === pid && w.viewable);
}

/**
 * Polls the windows of one process cheaply: a window's owner is read once,
 * so each poll costs one listing and one look per window of that process.
 * One watch per wait: the server hands the ids of windows that went to new
 * ones.
 */
export class WindowWatch {
  private readonly owners = new Map<string, number>();

  async viewable(pid: number): Promise<boolean> {
    const tree = await output("xwininfo", ["-root", "-children"]);
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]!);
    const unknown = ids.filter((id) => !this.owners.has(id));
    await Promise.all(
      unknown.map(async (id) => {
        const found = /= (\d+)/.exec(await output("xprop", ["-id", id, "_NET_WM_PID"]));
        // A window whose owner is not set yet is asked again next time.
        if (found) this.owners.set(id, Number(found[1]));
      }),
    );
    const own = ids.filter((id) => this.owners.get(id) === pid);
    const states = await Promise.all(own.map((id) => output("xwininfo", ["-id", id])));
    return states.some((info) => /Map State: IsViewable/.test(info));
  }
}

/**
 * The requests to minimise a window that clients send to the root window
 * (WM_CHANGE_STATE), as a window manager would receive them; read with xev,
 * since a bare test display has no window manager to act on them.
 */
export class IconifyRequests {
  private readonly child: ChildProcess;
  private text = "";

  constructor() {
    // Line-buffered: each event is read as it comes.
    this.child = spawn("stdbuf", ["-oL", "xev", "-root", "-event", "substructure"], { stdio: ["ignore", "pipe", "ignore"] });
    this.child.stdout!.on("data", (chunk: Buffer) => (this.text += chunk.toString()));
  }

  /** How many times the top-level windows of `pid` have asked to be minimised. */
  async countFor(pid: number): Promise<number> {
    const own = new Set((await topWindows()).filter((w) => w.pid === pid).map((w) => Number.parseInt(w.id, 16)));
    return [...this.text.matchAll(/ClientMessage event,[^\n]*window (0x[0-9a-f]+),\s*\n\s*message_type 0x[0-9a-f]+ \(WM_CHANGE_STATE\)/g)].filter(
      (m) => own.has(Number.parseInt(m[1]!, 16)),
    ).length;
  }

  async askedBy(pid: number): Promise<boolean> {
    return (await this.countFor(pid)) > 0;
  }

  stop(): void {
    this.child.kill();
  }
}

/** Puts the test display's pointer at a point of the root window (xdotool). */
export async function movePointer(x: number, y: number): Promise<void> {
  await run("xdotool", ["mousemove", String(x), String(y)], { timeout: 5000 });
}

/**
 * Takes a top-level window off the screen and puts it back, as a window
 * manager does when it minimises and restores it: without one, the toolkit
 * reads the unmapping as its window being minimised.
 */
export async function setMapped(id: string, mapped: boolean): Promise<void> {
  await run("xdotool", [mapped ? "windowmap" : "windowunmap", id], { timeout: 5000 });
}

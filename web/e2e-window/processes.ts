// Child processes of a test: started with their output in a log file,
// ended by their own id, and looked up through /proc.
import { spawn, type ChildProcess } from "node:child_process";
import { openSync, closeSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import net from "node:net";
import { basename } from "node:path";

import { scaled } from "./time-factor";

export interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export class Child {
  private readonly process: ChildProcess;
  readonly exited: Promise<Exit>;
  private exit: Exit | undefined;

  constructor(
    readonly name: string,
    command: string,
    args: string[],
    options: { env: NodeJS.ProcessEnv; cwd?: string; log: string },
  ) {
    const out = openSync(options.log, "a", 0o600);
    try {
      this.process = spawn(command, args, { env: options.env, cwd: options.cwd, stdio: ["ignore", out, out] });
    } finally {
      closeSync(out);
    }
    this.exited = new Promise((resolve) => {
      this.process.once("exit", (code, signal) => {
        this.exit = { code, signal };
        resolve(this.exit);
      });
      this.process.once("error", () => {
        this.exit = { code: null, signal: null };
        resolve(this.exit);
      });
    });
  }

  get pid(): number {
    return this.process.pid ?? -1;
  }

  get running(): boolean {
    return this.exit === undefined;
  }

  /** The exit within `ms` (times the test time factor), or undefined while it still runs. */
  async wait(ms: number): Promise<Exit | undefined> {
    if (this.exit) return this.exit;
    let cancel = () => {};
    const late = new Promise<undefined>((resolve) => {
      const timer = setTimeout(resolve, scaled(ms));
      cancel = () => clearTimeout(timer);
    });
    const result = await Promise.race([this.exited, late]);
    cancel();
    return result;
  }

  /** Asks it to end, then ends it. */
  async stop(graceMs = 3000): Promise<Exit> {
    if (this.exit) return this.exit;
    this.process.kill("SIGTERM");
    if (await this.wait(graceMs)) return this.exit!;
    this.process.kill("SIGKILL");
    return this.exited;
  }
}

export function statFields(pid: number): string[] | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name is in parentheses and may hold spaces.
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  } catch {
    return undefined;
  }
}

export function alive(pid: number): boolean {
  const fields = statFields(pid);
  return fields !== undefined && fields[0] !== "Z" && fields[0] !== "X";
}

export function executableOf(pid: number): string | undefined {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return undefined;
  }
}

function childrenWhere(parent: number, wanted: (pid: number) => boolean): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const pid = Number(entry);
    const fields = statFields(pid);
    if (fields && Number(fields[1]) === parent && wanted(pid)) found.push(pid);
  }
  return found;
}

/** Processes whose parent is `parent` and that run `executable`. */
export function childrenRunning(parent: number, executable: string): number[] {
  return childrenWhere(parent, (pid) => executableOf(pid) === executable);
}

/** Living processes whose parent is `parent` and whose executable's file name is `name`. */
export function childrenNamed(parent: number, name: string): number[] {
  return childrenWhere(parent, (pid) => alive(pid) && basename(executableOf(pid) ?? "") === name);
}

/** Ends a process that is not our child (one a launcher started), by its id. */
export async function endProcess(pid: number, graceMs = 2000): Promise<void> {
  if (!alive(pid)) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {
    return;
  }
  const end = Date.now() + scaled(graceMs);
  while (alive(pid) && Date.now() < end) await sleep(25);
  if (alive(pid)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      return;
    }
    while (alive(pid)) await sleep(25);
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Polls `probe` until it gives a value that is not undefined or false, for
 * at most `timeoutMs` times the test time factor.
 */
export async function until<T>(
  what: string,
  probe: () => Promise<T | undefined | false> | T | undefined | false,
  timeoutMs = 20_000,
  intervalMs = 50,
): Promise<T> {
  const bound = scaled(timeoutMs);
  const end = Date.now() + bound;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value as T;
      last = undefined;
    } catch (failure) {
      last = failure;
    }
    if (Date.now() > end) {
      const reason = last instanceof Error ? ` (last: ${last.message})` : "";
      throw new Error(`timed out after ${bound} ms waiting for ${what}${reason}`);
    }
    await sleep(intervalMs);
  }
}

/** A loopback port that was free a moment ago. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

// What a process and the processes it started cost, read from /proc: CPU
// time in clock ticks (10 ms here) and proportional set size in KiB.
import { readFileSync, readdirSync } from "node:fs";
import { statFields } from "./processes";

/** `root` and every process below it. */
export function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = Number(statFields(Number(entry))?.[1]);
    if (!Number.isFinite(parent)) continue;
    children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]!) ?? []));
  return tree;
}

/** User and system time of one process, in clock ticks; 0 once it is gone. */
export function cpuTicks(pid: number): number {
  const fields = statFields(pid);
  return fields ? Number(fields[11]) + Number(fields[12]) : 0;
}

/** One field of a process's memory summary (Pss, Pss_Anon, Pss_File, ...), in KiB; 0 once it is gone. */
export function memoryKiB(pid: number, field = "Pss"): number {
  try {
    const match = new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

export const pssKiB = (pid: number): number => memoryKiB(pid);

export const treePssKiB = (root: number): number => processTree(root).reduce((sum, pid) => sum + pssKiB(pid), 0);

/** The command name of a process, as the kernel keeps it (15 characters at most). */
export function commandOf(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

/** Sums of `measure` over the tree of `root`, per command name. */
export function treeByCommand(root: number, measure: (pid: number) => number): Map<string, number> {
  const sums = new Map<string, number>();
  for (const pid of processTree(root)) sums.set(commandOf(pid), (sums.get(commandOf(pid)) ?? 0) + measure(pid));
  return sums;
}

/** CPU ticks the tree of `root` spends over `ms`, per command name (the tree is read once, first). */
export async function treeTicksByCommand(root: number, ms: number): Promise<Map<string, number>> {
  const pids = processTree(root);
  const names = pids.map(commandOf);
  const before = pids.map(cpuTicks);
  await new Promise((resolve) => setTimeout(resolve, ms));
  const sums = new Map<string, number>();
  pids.forEach((pid, i) => sums.set(names[i]!, (sums.get(names[i]!) ?? 0) + Math.max(0, cpuTicks(pid) - before[i]!)));
  return sums;
}

/** CPU ticks the tree of `root` spends over `ms`, counted per process (the tree is read once, first). */
export async function treeTicksOver(root: number, ms: number): Promise<number> {
  let sum = 0;
  for (const ticks of (await treeTicksByCommand(root, ms)).values()) sum += ticks;
  return sum;
}

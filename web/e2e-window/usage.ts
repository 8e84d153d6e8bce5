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

export function pssKiB(pid: number): number {
  try {
    const match = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

export const treePssKiB = (root: number): number => processTree(root).reduce((sum, pid) => sum + pssKiB(pid), 0);

/** CPU ticks the tree of `root` spends over `ms`, counted per process (the tree is read once, first). */
export async function treeTicksOver(root: number, ms: number): Promise<number> {
  const pids = processTree(root);
  const before = pids.map(cpuTicks);
  await new Promise((resolve) => setTimeout(resolve, ms));
  return pids.reduce((sum, pid, i) => sum + Math.max(0, cpuTicks(pid) - before[i]!), 0);
}

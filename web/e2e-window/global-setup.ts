// One demo backend generation for the whole run: every test copies the
// folder and serves its copy on a port of its own.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { DEMO_BACKEND, DemoBackend, PROGRAM } from "./world";

declare module "vitest" {
  export interface ProvidedContext {
    demoTemplate: string;
  }
}

export default async function setup(project: TestProject): Promise<() => void> {
  if (!existsSync(PROGRAM)) throw new Error(`${PROGRAM} is not built`);
  const folder = mkdtempSync(join(tmpdir(), "marlin-demo-template-"));
  let template = "";
  if (existsSync(DEMO_BACKEND)) {
    await DemoBackend.init(join(folder, "demo"), join(folder, "init.log"));
    template = join(folder, "demo");
  }
  project.provide("demoTemplate", template);
  return () => rmSync(folder, { recursive: true, force: true });
}

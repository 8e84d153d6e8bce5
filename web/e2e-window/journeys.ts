// Steps that several window tests take on the way to what they check.
import { inject } from "vitest";
import { enterCode, signIn, waitForView, type View } from "./page";
import { ACCOUNT, type LauncherRun, type World } from "./world";

/** The generated demo folder of this run. */
export function demoTemplate(): string {
  const template = inject("demoTemplate");
  if (!template) throw new Error("marlin-demo-backend is not built: the window tests need the demo backend");
  return template;
}

/** Starts the world's demo backend and a launcher on its sign-in view. */
export async function launchAgainstDemo(world: World): Promise<LauncherRun> {
  await world.startBackend(demoTemplate());
  const run = await world.launch();
  await waitForView(run.session, "login");
  return run;
}

/** Signs in with the demo account and its second factor; ends on the dashboard (or the view given). */
export async function signInWithFactor(run: LauncherRun, remember: boolean, endsOn: View = "main"): Promise<void> {
  await signIn(run.session, ACCOUNT.email, ACCOUNT.password, remember);
  await waitForView(run.session, "factor");
  await enterCode(run.session, ACCOUNT.code);
  await waitForView(run.session, endsOn);
}

/** How many requests of the demo's log went to a path ending in `suffix`. */
export async function requestsTo(world: World, method: string, suffix: string): Promise<number> {
  const log = JSON.parse(await world.backend!.control("GET", "/demo-control/requests")) as {
    requests: { method: string; path: string }[];
  };
  return log.requests.filter((r) => r.method === method && r.path.split("?")[0]!.endsWith(suffix)).length;
}

// The program's start and its one instance, before any sign-in.
import { expect, it } from "vitest";
import { showsWindow } from "./display";
import { visibility, waitForView } from "./page";
import { until } from "./processes";
import { worldPerTest } from "./world";

const world = worldPerTest();

it("starts on the sign-in view of our own page, and a second start hands over to the running window and ends", async () => {
  const run = await world().launch();
  const { session } = run;
  expect(await session.url()).toBe("marlin://localhost/index.html");
  expect(await session.title()).toBe("L2 Marlin");
  await waitForView(session, "login");
  await until("the launcher's window", () => showsWindow(run.pid));

  // The driver navigates on our scheme: the page boots again.
  await session.navigate("marlin://localhost/index.html");
  await waitForView(session, "login");

  const second = world().startAgain();
  expect(await second.wait(15_000)).toEqual({ code: 0, signal: null });
  expect(await visibility(session)).toBe("visible");
  expect(await session.execute("return document.hasFocus();")).toBe(true);
  await world().close(run);
});

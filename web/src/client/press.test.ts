import { describe, expect, it } from "vitest";
import { PressGuard, ROLE_SETTLE_MS } from "./press";
import type { ButtonKind } from "./rules";

type Step = ["show", ButtonKind] | ["wait", number] | ["down"] | ["click", ButtonKind | null];

/** Runs the steps on a guard with a hand clock; each click says what it must act on. */
function run(steps: Step[]) {
  let now = 1_000;
  const guard = new PressGuard(() => now);
  for (const step of steps) {
    if (step[0] === "show") guard.shown(step[1]);
    else if (step[0] === "wait") now += step[1];
    else if (step[0] === "down") guard.begin();
    else expect(guard.take()).toBe(step[1]);
  }
}

describe("the main button's press", () => {
  it.each<[string, Step[]]>([
    ["acts on an offer shown long enough", [["show", "download"], ["wait", ROLE_SETTLE_MS], ["down"], ["click", "download"]]],
    [
      "is taken from what it showed when it began, not from what it shows at the click",
      [["show", "pause"], ["wait", 2_000], ["down"], ["show", "installing"], ["show", "play"], ["click", "pause"]],
    ],
    [
      "does nothing when it began just after the offer changed",
      [["show", "pause"], ["wait", 2_000], ["show", "play"], ["wait", ROLE_SETTLE_MS - 1], ["down"], ["wait", 600], ["click", null]],
    ],
    ["counts a click with no press begun as begun at the click", [["show", "verify"], ["wait", 100], ["click", null], ["wait", 400], ["click", "verify"]]],
    [
      "forgets a press once its click is taken",
      [["show", "pause"], ["wait", 600], ["down"], ["show", "resume"], ["click", "pause"], ["wait", 100], ["click", null]],
    ],
    ["lets a redraw with the same offer keep its age", [["show", "play"], ["wait", 300], ["show", "play"], ["wait", 200], ["down"], ["click", "play"]]],
  ])("%s", (_name, steps) => run(steps));

  it("tells how long a new offer still ignores presses", () => {
    let now = 0;
    const guard = new PressGuard(() => now);
    guard.shown("download");
    expect([guard.settled(), guard.remaining()]).toEqual([false, ROLE_SETTLE_MS]);
    now = 499;
    expect([guard.settled(), guard.remaining()]).toEqual([false, 1]);
    now = 500;
    expect([guard.settled(), guard.remaining()]).toEqual([true, 0]);
  });
});

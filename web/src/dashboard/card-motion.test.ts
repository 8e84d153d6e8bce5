import { describe, expect, it } from "vitest";
import { borderColour, cardTransform, ease, lookOf, MOVE_END, MOVE_MS, moveSteps, poseAt, SETTLED, STEP_MS, stepStyles, veilColour } from "./card-motion";
import { placement } from "./rules";

const side = { shift: -46, scale: 0.78, opacity: 0.62 };
const centre = { shift: 0, scale: 1, opacity: 1 };

describe("card moves", () => {
  it("eases out: starts at rest, ends in place, ahead of a steady pace, never back", () => {
    expect(ease(0)).toBeCloseTo(0, 5);
    expect(ease(1)).toBeCloseTo(1, 5);
    let previous = 0;
    for (let t = 0.05; t < 1; t += 0.05) {
      expect(ease(t)).toBeGreaterThan(t);
      expect(ease(t)).toBeGreaterThanOrEqual(previous);
      previous = ease(t);
    }
  });

  it("shows no more steps than its rate allows, the first already on its way, the last in place by the end of the move", () => {
    const steps = moveSteps(side, centre);
    expect(steps.length).toBeLessThanOrEqual(Math.ceil(MOVE_MS / STEP_MS));
    expect(steps[0]!.at).toBe(0);
    expect(steps[0]!.pose.shift).toBeGreaterThan(side.shift);
    expect(steps.at(-1)).toEqual({ at: MOVE_END, pose: centre });
    expect(MOVE_END).toBeLessThanOrEqual(MOVE_MS);
    const times = steps.map((s) => s.at);
    expect(times).toEqual([...new Set(times)].sort((a, b) => a - b));
    const shifts = steps.map((s) => s.pose.shift);
    expect(shifts).toEqual([...shifts].sort((a, b) => a - b));
  });

  it("draws no step the end would nearly stand on: each at least the settled share of the way before it", () => {
    for (const { pose } of moveSteps(side, centre).slice(0, -1)) {
      expect((centre.shift - pose.shift) / (centre.shift - side.shift)).toBeGreaterThanOrEqual(SETTLED);
    }
  });

  it("sets each step's pose in the inline styles, and clears them on the last so the card's class places it", () => {
    const styles = stepStyles(side, centre);
    expect(styles.map((s) => s.at)).toEqual(moveSteps(side, centre).map((s) => s.at));
    const first = moveSteps(side, centre)[0]!.pose;
    expect(styles[0]!.style).toEqual({
      transform: cardTransform(first),
      borderColor: borderColour(lookOf(first).veil),
      opacity: "",
      veil: veilColour(lookOf(first).veil),
    });
    expect(styles.at(-1)!.style).toEqual({ transform: "", borderColor: "", opacity: "", veil: "" });
  });

  it.each([
    [0, "0%"],
    [0.38, "38%"],
    [0.7, "70%"],
  ])("draws a veil of %s as the stylesheet does, in whole tenths of a percent", (veil, share) => {
    expect(veilColour(veil)).toBe(`color-mix(in srgb, var(--bg-primary) ${share}, transparent)`);
    expect(borderColour(veil)).toBe(`color-mix(in srgb, var(--bg-primary) ${share}, var(--border))`);
  });

  it.each([
    [-5, side],
    [0, moveSteps(side, centre)[0]!.pose],
    [MOVE_END, centre],
    [10 * MOVE_MS, centre],
  ])("stands at %d ms where its steps show it", (ms, pose) => expect(poseAt(side, centre, ms)).toEqual(pose));

  it("an interrupted move stands on one of its steps, between its two ends", () => {
    const poses = moveSteps(side, centre).map((s) => cardTransform(s.pose));
    for (let ms = 0; ms < MOVE_MS; ms += 7) {
      const pose = poseAt(side, centre, ms);
      expect(poses).toContain(cardTransform(pose));
      expect(pose.shift).toBeGreaterThanOrEqual(side.shift);
      expect(pose.shift).toBeLessThanOrEqual(centre.shift);
    }
  });

  it.each([
    ["the current place", placement(0), { veil: 0, fade: 1 }],
    ["next to it", placement(1), { veil: 0.38, fade: 1 }],
    ["the dimmest shown place", placement(-2), { veil: 0.7, fade: 1 }],
    ["half-way out of sight", { shift: 71, scale: 0.62, opacity: 0.15 }, { veil: 0.7, fade: 0.5 }],
    ["out of sight", placement(3), { veil: 0.7, fade: 0 }],
  ])("at %s shows as much of the card as its opacity says", (_, pose, look) => {
    expect(lookOf(pose)).toEqual(look);
    expect(look.fade * (1 - look.veil)).toBeCloseTo(pose.opacity, 3);
  });

  it("fades the card itself only on a move from or to out of sight", () => {
    const opacities = (from: number, to: number) => stepStyles(placement(from), placement(to)).map((s) => s.style.opacity);
    for (const [from, to] of [[1, 2], [2, 1], [-1, 0], [0, 2], [-2, 2]] as const) expect(opacities(from, to).every((o) => o === "")).toBe(true);
    // Out of sight: fading on its way, and at rest the stylesheet's own opacity (0 for a far card) once the move ends.
    const out = opacities(2, 3).slice(0, -1).map(Number);
    expect(out.every((o) => o > 0 && o < 1)).toBe(true);
    expect(out).toEqual([...out].sort((a, b) => b - a));
    expect(opacities(3, 2).slice(0, -1).map(Number).every((o) => o > 0 && o < 1)).toBe(true);
  });
});

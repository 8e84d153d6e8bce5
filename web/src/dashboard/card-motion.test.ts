import { describe, expect, it } from "vitest";
import { borderColour, cardTransform, ease, lookOf, MOVE_FPS, MOVE_MS, moveFrames, poseAt, UNSEEN, veilColour } from "./card-motion";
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

  it("shows no more frames than its rate allows, each held, from the start pose to the end pose", () => {
    const { card: frames, veil } = moveFrames(side, centre);
    expect(frames.length - 1).toBeLessThanOrEqual(Math.ceil((MOVE_MS * MOVE_FPS) / 1000));
    expect(frames[0]).toMatchObject({ offset: 0, transform: cardTransform(side), borderColor: borderColour(0.38) });
    expect(frames.at(-1)).toMatchObject({ offset: 1, transform: cardTransform(centre), borderColor: borderColour(0) });
    const offsets = frames.map((f) => f.offset as number);
    expect(offsets).toEqual([...offsets].sort((a, b) => a - b));
    for (const frame of frames.slice(0, -1)) expect(frame.easing).toBe("steps(1, end)");
    // The veil changes on the card's own steps.
    expect(veil.map((f) => [f.offset, f.easing])).toEqual(frames.map((f) => [f.offset, f.easing]));
    expect([veil[0]!.backgroundColor, veil.at(-1)!.backgroundColor]).toEqual([veilColour(0.38), veilColour(0)]);
  });

  it.each([
    [0, "0%"],
    [0.38, "38%"],
    [0.7, "70%"],
  ])("draws a veil of %s as the stylesheet does, in whole tenths of a percent", (veil, share) => {
    expect(veilColour(veil)).toBe(`color-mix(in srgb, var(--bg-primary) ${share}, transparent)`);
    expect(borderColour(veil)).toBe(`color-mix(in srgb, var(--bg-primary) ${share}, var(--border))`);
  });

  it("draws no frame the end would stand on: each held one at least a pixel's share of the way before it", () => {
    const { card: frames } = moveFrames(side, centre);
    for (const frame of frames.slice(1, -1)) expect(1 - ease(frame.offset as number)).toBeGreaterThanOrEqual(UNSEEN);
    // The last frame held is the one at the full rate just before that tail.
    const last = frames.at(-2)!.offset as number;
    expect(1 - ease(last + 1000 / MOVE_FPS / MOVE_MS)).toBeLessThan(UNSEEN);
  });

  it.each([
    [0, side],
    [-5, side],
    [MOVE_MS, centre],
    [10 * MOVE_MS, centre],
  ])("stands at %d ms where its frames show it", (ms, pose) => expect(poseAt(side, centre, ms)).toEqual(pose));

  it("an interrupted move stands on one of its frames, between its two ends", () => {
    const frames = moveFrames(side, centre).card.map((f) => f.transform);
    for (let ms = 0; ms < MOVE_MS; ms += 7) {
      const pose = poseAt(side, centre, ms);
      expect(frames).toContain(cardTransform(pose));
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
    const opacities = (from: number, to: number) => moveFrames(placement(from), placement(to)).card.map((f) => f.opacity);
    for (const [from, to] of [[1, 2], [2, 1], [-1, 0], [0, 2], [-2, 2]] as const) expect(opacities(from, to).every((o) => o === undefined)).toBe(true);
    expect(opacities(2, 3)[0]).toBe(1);
    expect(opacities(2, 3).at(-1)).toBe(0);
    expect(opacities(3, 2).at(-1)).toBe(1);
  });
});

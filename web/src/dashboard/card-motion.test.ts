import { describe, expect, it } from "vitest";
import { cardTransform, ease, MOVE_FPS, MOVE_MS, moveFrames, poseAt } from "./card-motion";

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
    const frames = moveFrames(side, centre);
    expect(frames.length - 1).toBe(Math.ceil((MOVE_MS * MOVE_FPS) / 1000));
    expect(frames[0]).toMatchObject({ offset: 0, transform: cardTransform(side), opacity: side.opacity });
    expect(frames.at(-1)).toMatchObject({ offset: 1, transform: cardTransform(centre), opacity: centre.opacity });
    const offsets = frames.map((f) => f.offset as number);
    expect(offsets).toEqual([...offsets].sort((a, b) => a - b));
    for (const frame of frames.slice(0, -1)) expect(frame.easing).toBe("steps(1, end)");
  });

  it.each([
    [0, side],
    [-5, side],
    [MOVE_MS, centre],
    [10 * MOVE_MS, centre],
  ])("stands at %d ms where its frames show it", (ms, pose) => expect(poseAt(side, centre, ms)).toEqual(pose));

  it("an interrupted move stands on one of its frames, between its two ends", () => {
    const frames = moveFrames(side, centre).map((f) => f.transform);
    for (let ms = 0; ms < MOVE_MS; ms += 7) {
      const pose = poseAt(side, centre, ms);
      expect(frames).toContain(cardTransform(pose));
      expect(pose.shift).toBeGreaterThanOrEqual(side.shift);
      expect(pose.shift).toBeLessThanOrEqual(centre.shift);
    }
  });
});

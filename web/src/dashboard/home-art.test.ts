import { describe, expect, it } from "vitest";
import { artBand, coverRect } from "./home-art";

describe("the hero art's place, as background-size: cover puts it", () => {
  it.each([
    // image, area, position: where the picture lands
    { image: [1600, 900], area: [1048, 688], at: [0.5, 0.3], rect: { x: -87.56, y: 0, width: 1223.11, height: 688 } },
    { image: [1600, 900], area: [1600, 300], at: [0.5, 0.3], rect: { x: 0, y: -180, width: 1600, height: 900 } },
    { image: [1600, 900], area: [800, 450], at: [0.5, 0.3], rect: { x: 0, y: 0, width: 800, height: 450 } },
    { image: [400, 400], area: [200, 100], at: [0, 1], rect: { x: 0, y: -100, width: 200, height: 200 } },
  ])("$image.0 x $image.1 in $area.0 x $area.1 at $at", ({ image, area, at, rect }) => {
    const got = coverRect(image[0]!, image[1]!, area[0]!, area[1]!, at[0]!, at[1]!);
    for (const key of ["x", "y", "width", "height"] as const) expect(got[key]).toBeCloseTo(rect[key], 1);
  });
});

describe("the canvas's band", () => {
  it.each([
    [688, 400],
    [100, 58],
    [101, 59],
    [1, 1],
  ])("over an area %d px high is %d px: the art's 58 %, in whole pixels, never less", (height, band) => expect(artBand(height)).toBe(band));
});

import { describe, expect, it } from "vitest";
import { licencePieces, PACKAGE_SEPARATOR, piecesCovering } from "./licence-pieces";

const entry = (name: string, lines: number, width = 60) =>
  `npm ${name} 1.0.0\nSPDX: MIT\nLICENSE\n${Array.from({ length: lines }, (_, i) => `${i} `.padEnd(width, "x")).join("\n")}\n`;

describe("licence pieces", () => {
  it("cut at package ends and, in long packages, at line ends; joined they are the text", () => {
    const text = "L2 Marlin Launcher — avisos de terceros\nuno\ndos\n\n" + [entry("a", 3), entry("long", 2_000), entry("b", 1)].join(PACKAGE_SEPARATOR);
    const pieces = licencePieces(text, 4_096);
    expect(pieces.join("")).toBe(text);
    expect(pieces[0]!.startsWith("L2 Marlin Launcher")).toBe(true);
    expect(pieces[0]!.endsWith(PACKAGE_SEPARATOR)).toBe(true);
    expect(pieces.at(-1)).toBe(entry("b", 1));
    for (const piece of pieces) {
      expect(piece.length).toBeGreaterThan(0);
      expect(piece.length).toBeLessThanOrEqual(4_096 + 61);
      expect(piece.endsWith("\n")).toBe(true);
    }
    expect(pieces.filter((p) => p.includes("npm long ")).length).toBe(1);
    expect(pieces.length).toBeGreaterThan(120_000 / 4_096);
  });

  it("keep a text without separators or line ends whole, and make none of an empty one", () => {
    expect(licencePieces("Cargando licencias…")).toEqual(["Cargando licencias…"]);
    expect(licencePieces("x".repeat(50_000), 4_096)).toEqual(["x".repeat(50_000)]);
    expect(licencePieces("")).toEqual([]);
  });

  it("cover the first screen, then batches, to the end", () => {
    const pieces = ["a".repeat(100), "b".repeat(100), "c".repeat(100), "d".repeat(1_000), "e"];
    expect(piecesCovering(pieces, 0, 150)).toBe(2);
    expect(piecesCovering(pieces, 0, 1)).toBe(1);
    expect(piecesCovering(pieces, 2, 0)).toBe(3);
    expect(piecesCovering(pieces, 2, 10_000)).toBe(5);
    expect(piecesCovering(pieces, 5, 100)).toBe(5);
  });
});

import { describe, expect, it } from "vitest";
import { digitKey, keptDigit, pastedDigits } from "./digits";

describe("a digit box keeps the last digit it holds", () => {
  it.each([
    ["", ""],
    ["7", "7"],
    ["37", "7"],
    ["7a", "7"],
    ["a", ""],
    ["٣", ""],
    ["1 2", "2"],
  ])("%j keeps %j", (value, kept) => {
    expect(keptDigit(value)).toBe(kept);
  });
});

describe("pasting into the digit group", () => {
  it.each([
    ["1 2-3 4-5 6", ["1", "2", "3", "4", "5", "6"], 5],
    ["98", ["9", "8", "", "", "", ""], 2],
    ["123456789", ["1", "2", "3", "4", "5", "6"], 5],
    ["12345", ["1", "2", "3", "4", "5", ""], 5],
    ["code: 4", ["4", "", "", "", "", ""], 1],
  ])("%j fills the boxes", (text, digits, focus) => {
    expect(pastedDigits(text)).toEqual({ digits, focus });
  });

  it.each(["", "abc", " - "])("%j without digits is left to the browser", (text) => {
    expect(pastedDigits(text)).toBeNull();
  });
});

describe("keys in a digit box", () => {
  it.each([
    ["Backspace", 3, "", { focus: 2 }],
    ["Backspace", 0, "", null],
    ["Backspace", 3, "5", { focus: 3, clear: true }],
    ["Backspace", 0, "5", { focus: 0, clear: true }],
    ["ArrowLeft", 3, "5", { focus: 2 }],
    ["ArrowLeft", 0, "", null],
    ["ArrowRight", 3, "", { focus: 4 }],
    ["ArrowRight", 5, "5", null],
    ["Enter", 2, "", null],
    ["Delete", 2, "5", null],
  ] as const)("%s in box %i holding %j", (key, index, value, outcome) => {
    expect(digitKey(key, index, value)).toEqual(outcome);
  });
});

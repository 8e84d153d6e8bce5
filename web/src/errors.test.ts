import { describe, expect, it } from "vitest";
import { normalizeError } from "./errors";

const UNAVAILABLE = {
  code: "UNAVAILABLE",
  message: "No se pudo completar la operación. Inténtalo de nuevo.",
  offline: false,
};

describe("normalizeError", () => {
  it.each([
    ["an error record", { code: "RATE_LIMIT", message: "Hay demasiados intentos.", offline: false }, { code: "RATE_LIMIT", message: "Hay demasiados intentos.", offline: false }],
    ["an offline record", { code: "OFFLINE", message: "m", offline: true }, { code: "OFFLINE", message: "m", offline: true }],
    ["offline only when exactly true", { code: "OFFLINE", message: "m", offline: "true" }, { code: "OFFLINE", message: "m", offline: false }],
    ["a record without offline", { code: "X", message: "m" }, { code: "X", message: "m", offline: false }],
    ["a record with extra keys", { code: "X", message: "m", offline: true, detail: 1 }, { code: "X", message: "m", offline: true }],
    ["a plain text (an access-check rejection)", "Command get_statu not allowed by ACL", UNAVAILABLE],
    ["an Error object", new Error("no bridge"), UNAVAILABLE],
    ["a numeric code", { code: 500, message: "m" }, UNAVAILABLE],
    ["a missing message", { code: "X" }, UNAVAILABLE],
    ["null", null, UNAVAILABLE],
    ["undefined", undefined, UNAVAILABLE],
    ["an array", ["X", "m"], UNAVAILABLE],
  ])("%s", (_, failure, expected) => {
    expect(normalizeError(failure)).toEqual(expected);
  });

  it("gives a fresh record each time, so a caller cannot change the fall-back", () => {
    const first = normalizeError("x");
    first.message = "changed";
    expect(normalizeError("x").message).toBe(UNAVAILABLE.message);
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { applyLanguage } from "../i18n/language";
import { acceptImage, categoryLabel, formatCoins, maskEmail, offsetOf, parseNewsDate, placement, serverPill } from "./rules";

afterEach(() => applyLanguage("es"));

describe("maskEmail", () => {
  it.each([
    ["ana@example.com", "a***@example.com"],
    ["a@example.com", "a***@example.com"],
    ["ana@sub@example.com", "a***@sub@example.com"],
    ["@example.com", "@example.com"],
    ["sin-arroba", "sin-arroba"],
    ["a*a@example.com", "a*a@example.com"],
    ["", ""],
  ])("%s shows as %s", (email, shown) => expect(maskEmail(email)).toBe(shown));
});

describe("formatCoins", () => {
  it.each([
    ["es", "1234567", "1,234,567"],
    ["en", "1234567", "1,234,567"],
    ["es", "  42 ", "42"],
    ["es", "", "0"],
    ["es", "123456789012345678901234567890", "123,456,789,012,345,678,901,234,567,890"],
    ["es", "12.5", "—"],
    ["es", "1,250", "—"],
    ["es", "1e3", "—"],
    ["es", "0x10", "—"],
  ] as const)("in %s, %j shows as %s", (language, coins, shown) => {
    applyLanguage(language);
    expect(formatCoins(coins)).toBe(shown);
  });

  it("shows a value that is not text as unknown", () => expect(formatCoins(1234)).toBe("—"));
});

describe("serverPill", () => {
  it.each([
    [null, "neutral", "Estado del servidor sin confirmar"],
    [{ online: true, maintenance: true }, "warning", "Servidor en mantenimiento"],
    [{ online: true, maintenance: false }, "success", "Servidor online"],
    [{ online: false, maintenance: false }, "error", "Servidor offline"],
  ])("%j", (status, tone, label) => {
    expect(serverPill(status && { ...status, news: [] })).toEqual({ tone, label });
  });
});

describe("categoryLabel", () => {
  it.each([
    ["Patch Notes", { key: "Notas del parche" }],
    ["Events & Offers", { key: "Eventos y ofertas" }],
    ["  EVENTS__offers ", { key: "Eventos y ofertas" }],
    ["update", { key: "Actualizaciones" }],
    ["Torneos PvP", { text: "Torneos PvP" }],
    ["constructor", { text: "constructor" }],
    [null, null],
  ])("%j", (category, label) => expect(categoryLabel(category)).toEqual(label));
});

describe("parseNewsDate", () => {
  it.each([
    ["2026-03-14T18:00:00Z", Date.UTC(2026, 2, 14, 18)],
    ["2026-03-14t18:00:00.250z", Date.UTC(2026, 2, 14, 18, 0, 0, 250)],
    ["2026-03-14T18:00:00-06:00", Date.UTC(2026, 2, 15, 0)],
    ["2024-02-29T00:00:00+00:00", Date.UTC(2024, 1, 29)],
  ])("reads %s", (text, time) => expect(parseNewsDate(text)?.getTime()).toBe(time));

  // Each of these is a date the engine's own reading would accept.
  it.each(["2026-03-14", "March 14, 2026", "2026-02-30T00:00:00Z", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-03-14T24:00:00Z", "2026-03-14T18:00:00", " 2026-03-14T18:00:00Z", "1", null])(
    "refuses %j",
    (text) => expect(parseNewsDate(text)).toBeNull(),
  );
});

describe("acceptImage", () => {
  it.each([
    ["data:image/png;base64,AAAA", true],
    ["data:image/jpeg;base64,AAAA", true],
    ["data:image/webp;base64,AAAA", true],
    ["data:image/avif;base64,AAAA", true],
    ["data:image/gif;base64,AAAA", false],
    ["data:image/svg+xml;base64,AAAA", false],
    ["data:image/png,AAAA", false],
    ["DATA:image/png;base64,AAAA", false],
    ["https://example.com/a.png", false],
    [" data:image/png;base64,AAAA", false],
    [42, false],
  ])("%j", (answer, accepted) => expect(acceptImage(answer) !== null).toBe(accepted));
});

describe("carousel placement", () => {
  it("wraps offsets to the nearest turn; with an even count the opposite item sits on the right", () => {
    expect([0, 1, 2, 3, 4].map((i) => offsetOf(i, 0, 5))).toEqual([0, 1, 2, -2, -1]);
    expect([0, 1].map((i) => offsetOf(i, 0, 2))).toEqual([0, 1]);
    expect([0, 1, 2, 3].map((i) => offsetOf(i, 1, 4))).toEqual([-1, 0, 1, 2]);
  });

  it.each([
    [0, { shift: 0, scale: 1, opacity: 1, z: 10, far: false }],
    [-1, { shift: -46, scale: 0.78, opacity: 0.62, z: 9, far: false }],
    [2, { shift: 71, scale: 0.62, opacity: 0.3, z: 8, far: false }],
    [-3, { shift: -71, scale: 0.62, opacity: 0, z: 7, far: true }],
  ])("offset %d", (offset, place) => expect(placement(offset)).toEqual(place));
});

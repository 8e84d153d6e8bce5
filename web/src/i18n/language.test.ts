import { afterEach, describe, expect, it } from "vitest";
import { ERROR_CODES } from "../generated/error-codes";
import { UiDictionary } from "./dictionary";
import {
  applyLanguage,
  currentLocale,
  errorText,
  formatDate,
  formatNumber,
  languageChanges,
  onLanguageChange,
  translate,
  translateIfKnown,
} from "./language";

afterEach(() => applyLanguage("es"));

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

describe("dictionary", () => {
  it("has the full interface and error tables", () => {
    expect(Object.keys(UiDictionary.interface)).toHaveLength(161);
    expect(Object.keys(UiDictionary.errors)).toHaveLength(52);
  });

  it("keeps every placeholder of a key in its English text", () => {
    const broken = Object.entries(UiDictionary.interface).filter(
      ([key, english]) => placeholders(key).join() !== placeholders(english).join(),
    );
    expect(broken).toEqual([]);
  });

  it("names no other system than the one it runs on, in either language", () => {
    const texts = [...Object.entries(UiDictionary.interface).flat(), ...Object.values(UiDictionary.errors)];
    expect(texts.filter((text) => /Windows/.test(text))).toEqual([]);
  });

  it("has an English text for every code the core sends to the page", () => {
    const notShownHere = new Set(["CLIENT_DISABLED", "NEWS_IMAGE", "LAST_ACCOUNT"]);
    const missing = ERROR_CODES.filter((code) => !notShownHere.has(code) && !(code in UiDictionary.errors));
    expect(missing).toEqual([]);
    expect(UiDictionary.errors.UNAVAILABLE).toBe("We couldn't complete the operation. Please try again.");
  });

  it.each([
    ["Volver al inicio", "Back to sign in"],
    ["Preparando tu sesión…", "Preparing your session…"],
    ["Dígito {number}", "Digit {number}"],
    ["{downloaded} MB de {total} MB · {percent} %", "{downloaded} MB of {total} MB · {percent} %"],
    [" · Tamaño por confirmar", " · Size not yet known"],
    ["Comprobando…", "Checking…"],
    ["Consultando…", "Checking…"],
  ])("matches %j exactly", (key, english) => {
    expect(UiDictionary.interface[key]).toBe(english);
  });
});

describe("translate", () => {
  it("gives the Spanish key in Spanish and the table's row in English", () => {
    expect(translate("Iniciar sesión")).toBe("Iniciar sesión");
    applyLanguage("en");
    expect(translate("Iniciar sesión")).toBe("Sign in");
  });

  it.each([
    ["es", { version: "0.1.22" }, "Versión 0.1.22 · Linux"],
    ["en", { version: "0.1.22" }, "Version 0.1.22 · Linux"],
    ["es", {}, "Versión {version} · Linux"],
    ["en", undefined, "Version {version} · Linux"],
    ["es", { version: null }, "Versión {version} · Linux"],
    ["es", { version: 0 }, "Versión 0 · Linux"],
    ["es", { other: "x" }, "Versión {version} · Linux"],
  ] as const)("fills placeholders in %s with %j", (language, values, expected) => {
    applyLanguage(language);
    expect(translate("Versión {version} · Linux", values)).toBe(expected);
  });

  it("does not treat a value as a pattern or a key of the object prototype", () => {
    expect(translate("Mostrar noticia: {title}", { title: "$& {title} $1" })).toBe("Mostrar noticia: $& {title} $1");
    expect(translate("Dígito {number}", {})).toBe("Dígito {number}");
  });
});

describe("translateIfKnown", () => {
  it.each([
    ["es", "Tu launcher está actualizado.", "Tu launcher está actualizado."],
    ["en", "Tu launcher está actualizado.", "Your launcher is up to date."],
    ["en", "Texto del servidor", "Texto del servidor"],
    ["en", "constructor", "constructor"],
    ["en", "toString", "toString"],
  ] as const)("in %s maps %j", (language, text, expected) => {
    applyLanguage(language);
    expect(translateIfKnown(text)).toBe(expected);
  });
});

describe("errorText", () => {
  const record = (code: string) => ({ code, message: `mensaje de ${code}`, offline: false });

  it.each([
    ["es", "FACTOR_INVALID", "mensaje de FACTOR_INVALID"],
    ["es", "NOT_A_CODE", "mensaje de NOT_A_CODE"],
    ["en", "FACTOR_INVALID", "This code is invalid or already used. Try a new code."],
    ["en", "SESSION_EXPIRED", "Your session has ended. Please sign in again."],
    ["en", "NOT_A_CODE", "We couldn't complete the operation. Please try again."],
    ["en", "CLIENT_DISABLED", "We couldn't complete the operation. Please try again."],
    ["en", "__proto__", "We couldn't complete the operation. Please try again."],
  ] as const)("in %s shows %s", (language, code, expected) => {
    applyLanguage(language);
    expect(errorText(record(code))).toBe(expected);
  });
});

describe("applyLanguage", () => {
  it("sets the locale, raises the counter and tells every subscriber", () => {
    const before = languageChanges();
    const seen: string[] = [];
    const stop = onLanguageChange(() => seen.push(currentLocale()));
    applyLanguage("en");
    applyLanguage("es");
    stop();
    applyLanguage("en");
    expect(seen).toEqual(["en-US", "es-MX"]);
    expect(languageChanges()).toBe(before + 3);
  });

  it("formats numbers and dates with the locale in force", () => {
    applyLanguage("en");
    expect(formatNumber(1234.5)).toBe("1,234.5");
    expect(formatDate(new Date(2026, 11, 16))).toBe("Dec 16, 2026");
    applyLanguage("es");
    expect(formatNumber(1234.5)).toBe("1,234.5");
    expect(formatDate(new Date(2026, 11, 16))).toMatch(/^16 dic/);
  });
});

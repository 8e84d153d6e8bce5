import type { ErrorRecord } from "../errors";
import type { Language } from "../bridge/records";
import { UiDictionary, type UiText } from "./dictionary";

export type Locale = "es-MX" | "en-US";
export type Values = Readonly<Record<string, string | number | null | undefined>>;

const state = {
  language: "es" as Language,
  locale: "es-MX" as Locale,
  changes: 0,
  subscribers: new Set<() => void>(),
};

export const currentLanguage = (): Language => state.language;
export const currentLocale = (): Locale => state.locale;
export const languageChanges = (): number => state.changes;

export function applyLanguage(language: Language): void {
  state.changes += 1;
  state.language = language;
  state.locale = language === "es" ? "es-MX" : "en-US";
  if (typeof document !== "undefined") document.documentElement.lang = language;
  for (const notify of [...state.subscribers]) notify();
}

export function onLanguageChange(notify: () => void): () => void {
  state.subscribers.add(notify);
  return () => state.subscribers.delete(notify);
}

const own = (table: Readonly<Record<string, string>>, key: string): string | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function fill(text: string, values: Values | undefined): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = Object.hasOwn(values, name) ? values[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
}

export function translate(key: UiText, values?: Values): string {
  if (state.language === "es") return fill(key, values);
  const english = own(UiDictionary.interface, key);
  // Every key is a row of the table; a missing row is a fault of the page and
  // shows as the Spanish text rather than as nothing.
  return fill(english ?? key, values);
}

export function translateIfKnown(text: string): string {
  return own(UiDictionary.interface, text) === undefined ? text : translate(text as UiText);
}

export function errorText(record: ErrorRecord): string {
  if (state.language === "es") return record.message;
  return own(UiDictionary.errors, record.code) ?? (UiDictionary.errors.UNAVAILABLE as string);
}

export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(state.locale, options).format(value);
}

export function formatDate(value: Date): string {
  return new Intl.DateTimeFormat(state.locale, { day: "numeric", month: "short", year: "numeric" }).format(value);
}

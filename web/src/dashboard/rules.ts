import type { Status } from "../bridge/records";
import type { ErrorRecord } from "../errors";
import type { UiText } from "../i18n/dictionary";
import { currentLocale } from "../i18n/language";

/** The first letter of the name, then "***", then the whole domain. */
export function maskEmail(email: string): string {
  const at = email.indexOf("@");
  if (at <= 0) return email;
  const name = email.slice(0, at);
  if (name.includes("*")) return email;
  const first = String.fromCodePoint(name.codePointAt(0)!);
  return `${first}***${email.slice(at)}`;
}

const DECIMAL = /^[+-]?\d+$/;

/** A decimal integer of any size, grouped by the locale; anything else shows "—". */
export function formatCoins(coins: unknown): string {
  if (typeof coins !== "string") return "—";
  const text = coins.trim();
  if (text !== "" && !DECIMAL.test(text)) return "—";
  const value = text === "" ? 0n : BigInt(text);
  return new Intl.NumberFormat(currentLocale(), { useGrouping: true }).format(value);
}

export type PillTone = "neutral" | "warning" | "success" | "error";

export function serverPill(status: Status | null): { tone: PillTone; label: UiText } {
  if (!status) return { tone: "neutral", label: "Estado del servidor sin confirmar" };
  if (status.maintenance === true) return { tone: "warning", label: "Servidor en mantenimiento" };
  if (status.online === true) return { tone: "success", label: "Servidor online" };
  return { tone: "error", label: "Servidor offline" };
}

const CATEGORIES: Readonly<Record<string, UiText>> = {
  "events": "Eventos y ofertas",
  "events-offers": "Eventos y ofertas",
  "offers": "Eventos y ofertas",
  "patch-notes": "Notas del parche",
  "patch": "Notas del parche",
  "updates": "Actualizaciones",
  "update": "Actualizaciones",
};

/** A known category as a key of the interface table; any other as received. */
export function categoryLabel(category: string | null | undefined): { key: UiText } | { text: string } | null {
  if (typeof category !== "string") return null;
  const normalised = category
    .trim()
    .toLowerCase()
    .replace(/[\s_&]+/g, "-")
    .replace(/-+/g, "-");
  const key = Object.hasOwn(CATEGORIES, normalised) ? CATEGORIES[normalised] : undefined;
  return key ? { key } : { text: category };
}

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|([+-])(\d{2}):(\d{2}))$/;

/**
 * An RFC 3339 date-time, read by its pattern and checked field by field; the
 * engine's own date reading accepts far looser texts.
 */
export function parseNewsDate(text: unknown): Date | null {
  if (typeof text !== "string") return null;
  const m = RFC3339.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number) as [number, number, number, number, number, number];
  const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth || hour > 23 || minute > 59 || second > 60) return null;
  let offset = 0;
  if (m[9]) {
    const offHours = Number(m[10]);
    const offMinutes = Number(m[11]);
    if (offHours > 23 || offMinutes > 59) return null;
    offset = (m[9] === "-" ? -1 : 1) * (offHours * 60 + offMinutes);
  }
  const fraction = m[7] ? Math.floor(Number(`0${m[7]}`) * 1000) : 0;
  const utc = Date.UTC(year, month - 1, day, hour, minute, Math.min(second, 59), fraction) - offset * 60_000;
  const date = new Date(utc);
  return Number.isNaN(date.getTime()) ? null : date;
}

const IMAGE = /^data:image\/(?:png|jpeg|webp|avif);base64,/;

/** Only a Base64 data address of the four image types may become a card's art. */
export const acceptImage = (answer: unknown): string | null =>
  typeof answer === "string" && IMAGE.test(answer) ? answer : null;

/** The carousel's current position for an index that may have run past the list. */
export const position = (index: number, n: number): number => (n === 0 ? 0 : ((index % n) + n) % n);

/** Item i's offset from the current one, brought into the nearest turn. */
export function offsetOf(i: number, current: number, n: number): number {
  let offset = i - current;
  if (offset > n / 2) offset -= n;
  if (offset < -n / 2) offset += n;
  return offset;
}

export interface Placement {
  /** Per cent of the card width, signed: negative to the left. */
  shift: number;
  scale: number;
  opacity: number;
  z: number;
  /** Further than two away: hidden from assistive technology and never asks for its image. */
  far: boolean;
}

const PLACES = [
  { shift: 0, scale: 1, opacity: 1 },
  { shift: 46, scale: 0.78, opacity: 0.62 },
  { shift: 71, scale: 0.62, opacity: 0.3 },
] as const;

export function placement(offset: number): Placement {
  const distance = Math.abs(offset);
  const place = PLACES[Math.min(distance, 2)]!;
  const far = distance > 2;
  return {
    shift: Math.sign(offset) * place.shift,
    scale: place.scale,
    opacity: far ? 0 : place.opacity,
    z: 10 - distance,
    far,
  };
}

/** The recovered-configuration notice is the page's own record. */
export const CONFIG_RECOVERED: ErrorRecord = Object.freeze({
  code: "GAME_CONFIG_RECOVERED",
  message: "La configuración dañada se recuperó y se conservó una copia. Vuelve a elegir la carpeta del juego.",
  offline: false,
});

/** The first present error, in the order a player needs them; `first` tells its source. */
export function firstError(
  sources: readonly (readonly [string, ErrorRecord | null | undefined | false])[],
): { error: ErrorRecord; source: string } | null {
  for (const [source, error] of sources) if (error) return { error, source };
  return null;
}

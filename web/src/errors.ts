import type { ErrorCode } from "./generated/error-codes";

/** The page's own fall-back code, for any failure that is not an error record. */
export type PageErrorCode = ErrorCode | "UNAVAILABLE";

export interface ErrorRecord {
  /** A catalogue code as a rule; a record keeps whatever text code it came with. */
  code: string;
  message: string;
  offline: boolean;
}

export const UNAVAILABLE: ErrorRecord = Object.freeze({
  code: "UNAVAILABLE",
  message: "No se pudo completar la operación. Inténtalo de nuevo.",
  offline: false,
});

export const SESSION_EXPIRED: ErrorRecord = Object.freeze({
  code: "SESSION_EXPIRED",
  message: "Tu sesión terminó. Inicia sesión de nuevo.",
  offline: false,
});

export function normalizeError(failure: unknown): ErrorRecord {
  if (typeof failure === "object" && failure !== null) {
    const { code, message, offline } = failure as Record<string, unknown>;
    if (typeof code === "string" && typeof message === "string") {
      return { code, message, offline: offline === true };
    }
  }
  return { ...UNAVAILABLE };
}

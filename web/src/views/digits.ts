export const DIGIT_COUNT = 6;

export type Digits = readonly string[];

export const emptyDigits = (): string[] => Array.from({ length: DIGIT_COUNT }, () => "");

/** What a box keeps of what it now holds: its last digit, or nothing. */
export function keptDigit(value: string): string {
  const digits = value.replace(/\D/g, "");
  return digits.slice(-1);
}

/**
 * A paste that holds at least one digit fills the boxes from the first, the
 * rest empty; a paste without digits is left to the box itself.
 */
export function pastedDigits(text: string): { digits: string[]; focus: number } | null {
  const found = text.replace(/\D/g, "").slice(0, DIGIT_COUNT);
  if (found.length === 0) return null;
  const digits = emptyDigits().map((_, i) => found[i] ?? "");
  return { digits, focus: Math.min(found.length, DIGIT_COUNT - 1) };
}

export type KeyOutcome = { focus: number; clear?: boolean } | null;

/** Focus moves of the keys a digit box handles itself; null leaves the key to the browser. */
export function digitKey(key: string, index: number, value: string): KeyOutcome {
  switch (key) {
    case "Backspace":
      if (value !== "") return { focus: index, clear: true };
      return index > 0 ? { focus: index - 1 } : null;
    case "ArrowLeft":
      return index > 0 ? { focus: index - 1 } : null;
    case "ArrowRight":
      return index < DIGIT_COUNT - 1 ? { focus: index + 1 } : null;
    default:
      return null;
  }
}

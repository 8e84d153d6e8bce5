// The core's Spanish message of an error code, read from the one catalogue
// the page shows them from, so a test follows a reworded message.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "./world";

export function catalogueMessage(code: string): string {
  const catalogue = readFileSync(join(ROOT, "core", "models", "error_catalogue.hpp"), "utf8");
  // Rows of server codes name the code twice; the core's own records once.
  const found = new RegExp(`(?:Row\\{"${code}", "[A-Z_]+"|Own\\{"${code}"), "([^"]+)"`).exec(catalogue);
  if (!found) throw new Error(`${code} is not in the catalogue`);
  return found[1]!;
}

/** A pattern for exactly this text. */
export function exactly(text: string): RegExp {
  return new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
}

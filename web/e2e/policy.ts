import { createHash } from "node:crypto";

/** The window's content-security policy as the program configures it. */
export const CONFIGURED_POLICY =
  "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; connect-src ipc: http://ipc.localhost; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'";

export function scriptHashSource(script: Uint8Array): string {
  return `'sha256-${createHash("sha256").update(script).digest("base64")}'`;
}

/**
 * The policy sent with an HTML page: the configured directives, with 'self'
 * kept in script-src and the script hashes appended to it.
 */
export function mergedPolicy(configured: string, scriptSources: readonly string[]): string {
  const directives = configured
    .split(";")
    .map((part) => part.trim().split(/\s+/).filter(Boolean))
    .filter((words) => words.length > 0);
  let script = directives.find(([name]) => name === "script-src");
  if (!script) {
    script = ["script-src"];
    directives.push(script);
  }
  if (scriptSources.length > 0 && !script.includes("'self'")) script.push("'self'");
  script.push(...scriptSources);
  return directives.map((words) => words.join(" ")).join("; ");
}

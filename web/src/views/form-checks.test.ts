import { afterEach, describe, expect, it } from "vitest";
import { applyLanguage, translate } from "../i18n/language";
import { EMAIL_MAX, PASSWORD_MAX, recoveryProblem, signInProblem, type Problem } from "./form-checks";

afterEach(() => applyLanguage("es"));

/** What the player reads, in both languages. */
function read(problem: Problem<string> | null): [string | null, string | null, string | null] {
  if (!problem) return [null, null, null];
  applyLanguage("es");
  const es = translate(problem.text, problem.values);
  applyLanguage("en");
  return [problem.field, es, translate(problem.text, problem.values)];
}

const EMPTY_EMAIL = ["email", "Escribe tu correo electrónico.", "Enter your email address."];
const BAD_EMAIL = ["email", "Escribe un correo electrónico válido, como tu@correo.com.", "Enter a valid email address, such as you@email.com."];
const NO_PASSWORD = ["password", "Escribe tu contraseña.", "Enter your password."];
const local = "a".repeat(64);
const longAddress = `${local}@${"b".repeat(63)}.${"c".repeat(63)}.${"d".repeat(EMAIL_MAX - 64 - 1 - 63 - 1 - 63 - 1)}`;

describe("the sign-in form's own checks", () => {
  it.each([
    ["an empty form names the address first", "", "", EMPTY_EMAIL],
    ["an address without an at sign", "ana.example.com", "x", BAD_EMAIL],
    ["an address with a space", "ana @example.com", "x", BAD_EMAIL],
    ["an address with a label starting with a dash", "ana@-example.com", "x", BAD_EMAIL],
    ["an address one past the limit", `${longAddress}d`, "x", BAD_EMAIL],
    ["an empty password", "ana@example.com", "", NO_PASSWORD],
    ["a password past its limit", "ana@example.com", "p".repeat(PASSWORD_MAX + 1), NO_PASSWORD],
    ["a full form", "Ana@Example.com", "p", [null, null, null]],
    ["a domain without a dot, as the input's rule allows", "ana@localhost", "p", [null, null, null]],
    ["an address at the limit and the longest password", longAddress, "p".repeat(PASSWORD_MAX), [null, null, null]],
  ])("%s", (_name, email, password, expected) => {
    expect(read(signInProblem(email, password))).toEqual(expected);
  });
});

describe("the recovery code's own check", () => {
  const LENGTH = ["recovery", "Un código de recuperación tiene de 20 a 32 caracteres.", "A recovery code has 20 to 32 characters."];
  it.each([
    ["", ["recovery", "Escribe tu código de recuperación.", "Enter your recovery code."]],
    ["x".repeat(19), LENGTH],
    ["x".repeat(20), [null, null, null]],
    ["ñ ".repeat(16), [null, null, null]],
    ["x".repeat(33), LENGTH],
  ])("%j", (code, expected) => {
    expect(read(recoveryProblem(code))).toEqual(expected);
  });
});

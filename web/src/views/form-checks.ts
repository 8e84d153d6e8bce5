import type { UiText } from "../i18n/dictionary";
import type { Values } from "../i18n/language";

export const EMAIL_MAX = 254;
export const PASSWORD_MAX = 128;
export const RECOVERY_MIN = 20;
export const RECOVERY_MAX = 32;

/**
 * The e-mail input's own rule (a valid e-mail address as the HTML standard
 * has it): the forms check it themselves, so that what a player reads is in
 * the launcher's language rather than the engine's.
 */
const EMAIL_RULE =
  /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/;

/** What keeps a form from being sent: the field to put right and the text that says why. */
export interface Problem<Field extends string> {
  field: Field;
  text: UiText;
  values?: Values;
}

/** The first problem of the sign-in form, in the order of its fields; null when it may be sent. */
export function signInProblem(email: string, password: string): Problem<"email" | "password"> | null {
  if (email === "") return { field: "email", text: "Escribe tu correo electrónico." };
  if (email.length > EMAIL_MAX || !EMAIL_RULE.test(email)) {
    return { field: "email", text: "Escribe un correo electrónico válido, como tu@correo.com." };
  }
  if (password === "") return { field: "password", text: "Escribe tu contraseña." };
  if (password.length > PASSWORD_MAX) return { field: "password", text: "Escribe tu contraseña." };
  return null;
}

/** The recovery code's problem; any characters are accepted. */
export function recoveryProblem(code: string): Problem<"recovery"> | null {
  if (code === "") return { field: "recovery", text: "Escribe tu código de recuperación." };
  // Counted as the field counts: in UTF-16 code units.
  if (code.length < RECOVERY_MIN || code.length > RECOVERY_MAX) {
    return {
      field: "recovery",
      text: "Un código de recuperación tiene de {min} a {max} caracteres.",
      values: { min: RECOVERY_MIN, max: RECOVERY_MAX },
    };
  }
  return null;
}

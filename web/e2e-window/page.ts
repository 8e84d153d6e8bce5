// What the tests read and do on the launcher's page, through the driver:
// the page's own classes and ids, never its internals.
import { until } from "./processes";
import type { Session } from "./webdriver";

export type View = "boot" | "login" | "factor" | "main" | "offline";

const VIEW_OF = `
  if (document.querySelector(".dashboard")) return "main";
  if (document.querySelector(".factor-form")) return "factor";
  if (document.querySelector(".auth-form")) return "login";
  if (document.querySelector(".offline-state")) return "offline";
  return document.querySelector("#root .app-shell") ? "boot" : null;
`;

export function currentView(session: Session): Promise<View | null> {
  return session.execute<View | null>(VIEW_OF);
}

export function waitForView(session: Session, view: View, timeoutMs = 30_000): Promise<View> {
  return until(`the ${view} view`, async () => ((await currentView(session)) === view ? view : undefined), timeoutMs);
}

/** The text of the first element matching `css`, or undefined while there is none. */
export function textOf(session: Session, css: string): Promise<string | undefined> {
  return session.execute<string | undefined>(
    "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : undefined;",
    css,
  );
}

export function waitForText(session: Session, css: string, expected: RegExp, timeoutMs = 30_000): Promise<string> {
  return until(
    `${css} to read ${expected}`,
    async () => {
      const text = await textOf(session, css);
      return text !== undefined && expected.test(text) ? text : undefined;
    },
    timeoutMs,
  );
}

export async function click(session: Session, css: string): Promise<void> {
  await session.click(await session.find(css));
}

/** Presses the first button under `scope` whose text matches. */
export async function clickButton(session: Session, scope: string, label: RegExp): Promise<void> {
  const buttons = await session.findAll(`${scope} button`);
  for (const button of buttons) {
    if (label.test(await session.text(button))) return session.click(button);
  }
  throw new Error(`no button ${label} in ${scope}`);
}

/**
 * Until the card's main button offers `label` and takes presses: a new offer
 * ignores them for a moment (aria-disabled meanwhile).
 */
export async function mainButtonReady(session: Session, label: RegExp, timeoutMs = 30_000): Promise<void> {
  await until(
    `the main button to offer ${label}`,
    async () => {
      const state = await session.execute<{ text: string; settling: boolean } | null>(
        `const b = document.querySelector(".action-bar .main-button");
         return b ? { text: b.textContent.trim(), settling: b.disabled || b.getAttribute("aria-disabled") === "true" } : null;`,
      );
      return state && label.test(state.text) && !state.settling ? true : undefined;
    },
    timeoutMs,
  );
}

/** Presses the card's main button once it offers `label` and takes presses. */
export async function pressMainButton(session: Session, label: RegExp, timeoutMs = 30_000): Promise<void> {
  await mainButtonReady(session, label, timeoutMs);
  await click(session, ".action-bar .main-button");
}

export async function signIn(session: Session, email: string, password: string, remember: boolean): Promise<void> {
  const emailField = await session.find("#login-email");
  await session.clear(emailField);
  await session.type(emailField, email);
  const passwordField = await session.find("#login-password");
  await session.clear(passwordField);
  await session.type(passwordField, password);
  const keep = await session.find(".auth-form .check-row input[type=checkbox]");
  if ((await session.property(keep, "checked")) !== remember) await session.click(keep);
  await click(session, ".auth-form button[type=submit]");
}

export async function enterCode(session: Session, code: string): Promise<void> {
  const boxes = await session.findAll(".factor-form .digit-box");
  if (boxes.length !== code.length) throw new Error(`${boxes.length} digit boxes for a code of ${code.length}`);
  for (const [i, digit] of [...code].entries()) await session.type(boxes[i]!, digit);
  await click(session, ".factor-form button[type=submit]");
}

/** Whether the page is shown: WebKit hides the page of a hidden window. */
export function visibility(session: Session): Promise<string> {
  return session.execute<string>("return document.visibilityState;");
}

/**
 * Records the payloads of one core event in the page, through the same
 * bridge the page listens with, for the test to read later.
 */
export async function recordEvent(session: Session, event: string): Promise<void> {
  await session.executeAsync(
    `const [event, done] = arguments;
     window.__marlinSeen = window.__marlinSeen || {};
     const seen = (window.__marlinSeen[event] = []);
     Promise.resolve(window.__MARLIN__.listen(event, (payload) => seen.push(payload))).then(() => done(true), () => done(false));`,
    event,
  );
}

export function recorded<T>(session: Session, event: string): Promise<T[]> {
  return session.execute<T[]>("return (window.__marlinSeen || {})[arguments[0]] || [];", event);
}

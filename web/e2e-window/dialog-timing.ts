// How long a dialog takes from the press of the button that opens it to
// the first frame painted with its content, measured inside the page (the
// driver's round trips are not part of it).
import type { Session } from "./webdriver";

/** What the opened dialog must show before it counts as drawn. */
export type Shown = "settings" | "about licences";

const MEASURE = `
  const [label, shown, done] = arguments;
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
  if (!button) return done(-1);
  const drawn = () => {
    if (shown === "settings") return !!document.querySelector("dialog.settings-dialog[open]");
    const box = document.querySelector(".about-licences");
    if (!box) return false;
    const text = "value" in box ? box.value : box.textContent;
    return text.length > 200;
  };
  const started = performance.now();
  button.click();
  // Content seen in one frame's callback is painted by the time the next one runs.
  const frame = () => requestAnimationFrame(() => (drawn() ? requestAnimationFrame(() => done(performance.now() - started)) : frame()));
  frame();
`;

/** Milliseconds from the click to the painted dialog; opens it and leaves it open. */
export async function timeDialog(session: Session, button: string, shown: Shown): Promise<number> {
  const elapsed = await session.executeAsync<number>(MEASURE, button, shown);
  if (elapsed < 0) throw new Error(`no button "${button}" on the page`);
  return elapsed;
}

export async function closeDialog(session: Session): Promise<void> {
  await session.execute('document.querySelector("dialog[open] .modal-close").click(); return null;');
}

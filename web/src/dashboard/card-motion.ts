import { placement, type Placement } from "./rules";

export type Pose = Pick<Placement, "shift" | "scale" | "opacity">;

/** The card's move lasts as long as the stylesheet's --slide. */
export const MOVE_MS = 320;

/**
 * How long each step of a move is held. Without composited layers every
 * step repaints the whole stage in software (about 13 ms of CPU here, with
 * the page's own work for it), and the moves are nearly all of the
 * dashboard's CPU at rest: each step stands for half of the move, so a move
 * shows one pose on its way (about three quarters of it, drawn with the
 * change that starts the move) and then its end.
 */
export const STEP_MS = MOVE_MS / 2;

/** The stylesheet's --ease, cubic-bezier(0.2, 0.7, 0.2, 1): progress at time t of [0, 1]. */
export function ease(t: number): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const [x1, y1, x2, y2] = [0.2, 0.7, 0.2, 1];
  const at = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (at(x1, x2, mid) < t) lo = mid;
    else hi = mid;
  }
  return at(y1, y2, (lo + hi) / 2);
}

export const cardTransform = (pose: Pose): string => `translateX(-50%) translateX(${pose.shift}%) scale(${pose.scale})`;

/** The dimmest place a card is shown at. */
const DIMMEST = placement(2).opacity;

/**
 * How a pose is drawn. A side card stays opaque under a veil of the page's
 * colour (the stylesheet's --veil, its opacity) instead of being translucent:
 * a translucent card is painted into a buffer of its own and blended on every
 * frame it moves, the veil is one more fill, and on the dark page the two look
 * nearly alike. Only below the dimmest shown place, on its way out of sight,
 * does the card fade as a whole.
 */
export function lookOf(pose: Pose): { veil: number; fade: number } {
  const round = (value: number) => Math.round(value * 1000) / 1000;
  return { veil: round(1 - Math.max(pose.opacity, DIMMEST)), fade: round(Math.min(1, pose.opacity / DIMMEST)) };
}

const between = (from: Pose, to: Pose, p: number): Pose => ({
  shift: from.shift + (to.shift - from.shift) * p,
  scale: from.scale + (to.scale - from.scale) * p,
  opacity: from.opacity + (to.opacity - from.opacity) * p,
});

/**
 * A step that would stand less than this share of the way from the end is
 * not drawn: the end is drawn at its time instead. On the ease's long tail
 * it would be one more repaint of the whole stage for a few pixels.
 */
export const SETTLED = 0.03;

/** From `at` ms after the move began, the card stands at `pose`. */
export interface Step {
  at: number;
  pose: Pose;
}

/**
 * When each step of a move begins and the share of the way it shows: the
 * ease at the middle of the step, so the first step, drawn with the change
 * that starts the move, already moves.
 */
const STEPS: readonly { at: number; progress: number }[] = (() => {
  const steps: { at: number; progress: number }[] = [];
  for (let at = 0; at < MOVE_MS; at += STEP_MS) {
    const progress = ease((at + STEP_MS / 2) / MOVE_MS);
    if (1 - progress < SETTLED) break;
    steps.push({ at, progress });
  }
  steps.push({ at: Math.min(MOVE_MS, steps.length * STEP_MS), progress: 1 });
  return steps;
})();

/** A move's steps, in order; the last one stands at `to` and ends the move. */
export function moveSteps(from: Pose, to: Pose): Step[] {
  return STEPS.map(({ at, progress }) => ({ at, pose: progress === 1 ? to : between(from, to, progress) }));
}

/** When a move's last step is drawn, in ms from its start. */
export const MOVE_END = STEPS.at(-1)!.at;

/** Where a move from `from` to `to` stands `ms` after it began, as its steps show it. */
export function poseAt(from: Pose, to: Pose, ms: number): Pose {
  let pose = from;
  for (const step of moveSteps(from, to)) if (step.at <= ms) pose = step.pose;
  return pose;
}

/**
 * The veil's colour and the card's border at a veil opacity, as the
 * stylesheet draws them from --veil at rest. A move sets the two colours
 * themselves: --veil changed on every step would have every element of the
 * card styled again.
 */
const percent = (veil: number): string => `${Math.round(veil * 1000) / 10}%`;
export const veilColour = (veil: number): string => `color-mix(in srgb, var(--bg-primary) ${percent(veil)}, transparent)`;
export const borderColour = (veil: number): string => `color-mix(in srgb, var(--bg-primary) ${percent(veil)}, var(--border))`;

/** What a step sets in the card's inline style and its veil's; "" leaves the stylesheet's. */
export interface StepStyle {
  transform: string;
  borderColor: string;
  opacity: string;
  veil: string;
}

/** The inline styles of a card at rest: the stylesheet's, its class's place. */
export const AT_REST: StepStyle = Object.freeze({ transform: "", borderColor: "", opacity: "", veil: "" });

/** The inline styles of a move's steps; the last step clears them, the card then stands where its class puts it. */
export function stepStyles(from: Pose, to: Pose): { at: number; style: StepStyle }[] {
  // Element opacity only where the card fades: anywhere else it would buy the buffer the veil saves.
  const fades = lookOf(from).fade < 1 || lookOf(to).fade < 1;
  const steps = moveSteps(from, to);
  return steps.map(({ at, pose }, i) => {
    if (i === steps.length - 1) return { at, style: AT_REST };
    const look = lookOf(pose);
    return {
      at,
      style: {
        transform: cardTransform(pose),
        borderColor: borderColour(look.veil),
        opacity: fades ? String(look.fade) : "",
        veil: veilColour(look.veil),
      },
    };
  });
}

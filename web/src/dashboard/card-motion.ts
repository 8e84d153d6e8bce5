import { placement, type Placement } from "./rules";

export type Pose = Pick<Placement, "shift" | "scale" | "opacity">;

/** The card's move lasts as long as the stylesheet's --slide. */
export const MOVE_MS = 320;

/**
 * Frames a second of a move. Without composited layers every frame repaints
 * the whole stage in software, and the moves are nearly all of the
 * dashboard's CPU at rest: at 20 a second (7 frames in a move) they still
 * read as a glide, for two thirds of the cost of 30.
 */
export const MOVE_FPS = 20;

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
 * A frame that would stand less than this share of the way from the end is
 * not drawn (here about a pixel): the one before it is held to the end. On
 * the ease's long tail the last frame at the full rate would be one more
 * repaint of the whole stage that no one sees.
 */
export const UNSEEN = 0.005;

/** When each of a move's frames begins, in ms from its start. */
const FRAME_STARTS: readonly number[] = (() => {
  const starts: number[] = [];
  for (let k = 0; (k * 1000) / MOVE_FPS < MOVE_MS; k++) {
    const ms = (k * 1000) / MOVE_FPS;
    if (k === 0 || 1 - ease(ms / MOVE_MS) >= UNSEEN) starts.push(ms);
  }
  return starts;
})();

/** Where a move from `from` to `to` stands `ms` after it began, as its frames show it. */
export function poseAt(from: Pose, to: Pose, ms: number): Pose {
  if (ms >= MOVE_MS) return to;
  let start = 0;
  for (const begins of FRAME_STARTS) if (begins <= ms) start = begins;
  return between(from, to, ease(start / MOVE_MS));
}

/**
 * The veil's colour and the card's border at a veil opacity, as the
 * stylesheet draws them from --veil at rest. A move sets the two colours
 * themselves: --veil changed on every frame would have every element of the
 * card styled again, some 15 % of a move's cost.
 */
const percent = (veil: number): string => `${Math.round(veil * 1000) / 10}%`;
export const veilColour = (veil: number): string => `color-mix(in srgb, var(--bg-primary) ${percent(veil)}, transparent)`;
export const borderColour = (veil: number): string => `color-mix(in srgb, var(--bg-primary) ${percent(veil)}, var(--border))`;

/** A move's frames: the card's, and its veil's (when its face has one), on the same steps. */
export interface MoveFrames {
  card: Keyframe[];
  veil: Keyframe[];
}

/** The move's keyframes: each held until the next, so the page repaints only MOVE_FPS times a second. */
export function moveFrames(from: Pose, to: Pose): MoveFrames {
  // Element opacity only where the card fades: anywhere else it would buy the buffer the veil saves.
  const fades = lookOf(from).fade < 1 || lookOf(to).fade < 1;
  const card: Keyframe[] = [];
  const veil: Keyframe[] = [];
  const add = (pose: Pose, offset: number, held: boolean) => {
    const look = lookOf(pose);
    const step = held ? { easing: "steps(1, end)" } : {};
    card.push({ offset, transform: cardTransform(pose), borderColor: borderColour(look.veil), ...(fades ? { opacity: look.fade } : {}), ...step });
    veil.push({ offset, backgroundColor: veilColour(look.veil), ...step });
  };
  for (const ms of FRAME_STARTS) add(between(from, to, ease(ms / MOVE_MS)), ms / MOVE_MS, true);
  add(to, 1, false);
  return { card, veil };
}

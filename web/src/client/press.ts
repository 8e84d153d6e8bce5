import type { ButtonKind } from "./rules";

/**
 * How long the main button ignores presses once what it offers has changed.
 * A press aimed at PAUSAR that lands just after the card turned to JUGAR was
 * meant for PAUSAR; a player reacts to the change within this.
 */
export const ROLE_SETTLE_MS = 500;

/**
 * What a press of the main button does: what the button offered when the
 * press began (pointer or key down), and nothing when that offer was newer
 * than ROLE_SETTLE_MS. The caller still refuses the offer if the button no
 * longer makes it when the press ends.
 */
export class PressGuard {
  private kind: ButtonKind | null = null;
  private since = 0;
  private begun: { kind: ButtonKind | null } | null = null;

  constructor(private readonly now: () => number) {}

  /** Told on every draw with what the button shows. */
  shown(kind: ButtonKind): void {
    if (kind === this.kind) return;
    this.kind = kind;
    this.since = this.now();
  }

  /** Whether the button's offer is old enough to take a press. */
  settled(): boolean {
    return this.kind !== null && this.remaining() === 0;
  }

  /** Milliseconds until the offer takes presses. */
  remaining(): number {
    return Math.max(0, ROLE_SETTLE_MS - (this.now() - this.since));
  }

  private aimedAt(): ButtonKind | null {
    return this.settled() ? this.kind : null;
  }

  /** A pointer or key goes down on the button. */
  begin(): void {
    this.begun = { kind: this.aimedAt() };
  }

  /**
   * The click that ends a press: the offer to act on, or null. A click with
   * no press begun (one sent by assistive technology) counts as begun now.
   */
  take(): ButtonKind | null {
    const begun = this.begun ?? { kind: this.aimedAt() };
    this.begun = null;
    return begun.kind;
  }
}

import { describe, expect, it } from "vitest";
import { everyWhileShown, type IntervalTimers, type PageVisibility } from "./visibility";

/** Intervals that run only when the test moves the time; a page shown or hidden by hand. */
function world(hidden = false) {
  const intervals = new Set<{ ms: number; next: number; tick: () => void }>();
  const listeners = new Set<() => void>();
  const state = { time: 0, hidden, ticks: 0 };
  const w = {
    get time() {
      return state.time;
    },
    set time(value: number) {
      state.time = value;
    },
    get hidden() {
      return state.hidden;
    },
    set hidden(value: boolean) {
      state.hidden = value;
    },
    get ticks() {
      return state.ticks;
    },
    set ticks(value: number) {
      state.ticks = value;
    },
    timers: {
      now: () => state.time,
      every: (ms, tick) => {
        const entry = { ms, next: state.time + ms, tick };
        intervals.add(entry);
        return () => intervals.delete(entry);
      },
    } satisfies IntervalTimers,
    visibility: {
      hidden: () => state.hidden,
      onChange: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    } satisfies PageVisibility,
    advance(ms: number): void {
      const end = state.time + ms;
      for (;;) {
        const due = [...intervals].sort((a, b) => a.next - b.next)[0];
        if (!due || due.next > end) break;
        state.time = due.next;
        due.next += due.ms;
        due.tick();
      }
      state.time = end;
    },
    show(shown: boolean): void {
      state.hidden = !shown;
      for (const listener of [...listeners]) listener();
    },
    pending: () => intervals.size,
    listening: () => listeners.size,
  };
  return w;
}

describe("everyWhileShown", () => {
  it("ticks on the interval while shown and not at all while hidden", () => {
    const w = world();
    everyWhileShown(1000, () => w.ticks++, w.timers, w.visibility);
    w.advance(3000);
    expect(w.ticks).toBe(3);
    w.show(false);
    expect(w.pending()).toBe(0);
    w.advance(10_000);
    expect(w.ticks).toBe(3);
  });

  it.each([
    ["before a tick fell due", 400, 0, 1000],
    ["after a tick fell due", 1500, 1, 1000],
    ["long after several fell due", 9000, 1, 1000],
  ])("shown again %s: ticks at once only if one was due, then on the interval from there", (_, hiddenFor, atOnce, next) => {
    const w = world();
    everyWhileShown(1000, () => w.ticks++, w.timers, w.visibility);
    w.advance(500);
    w.show(false);
    w.advance(hiddenFor);
    w.show(true);
    expect(w.ticks).toBe(atOnce);
    w.advance(next - 1);
    expect(w.ticks).toBe(atOnce);
    w.advance(1);
    expect(w.ticks).toBe(atOnce + 1);
  });

  it("a page hidden from the start waits for its first showing", () => {
    const w = world(true);
    everyWhileShown(1000, () => w.ticks++, w.timers, w.visibility);
    w.advance(5000);
    expect(w.ticks).toBe(0);
    w.show(true);
    expect(w.ticks).toBe(1);
  });

  it("a change that is no change keeps the running interval", () => {
    const w = world();
    everyWhileShown(1000, () => w.ticks++, w.timers, w.visibility);
    w.advance(700);
    w.show(true);
    w.advance(300);
    expect(w.ticks).toBe(1);
    expect(w.pending()).toBe(1);
  });

  it("stopping ends both the interval and the listening", () => {
    const w = world();
    const stop = everyWhileShown(1000, () => w.ticks++, w.timers, w.visibility);
    stop();
    expect([w.pending(), w.listening()]).toEqual([0, 0]);
    w.show(false);
    w.show(true);
    w.advance(5000);
    expect(w.ticks).toBe(0);
  });
});

import { useEffect, useState } from "preact/hooks";

/**
 * Whether the page is seen. A hidden or minimised window hides its page, and
 * then nothing the page would draw or fetch on a timer is of use: the page's
 * timers wait until it shows again.
 */
export interface PageVisibility {
  hidden(): boolean;
  /** Told after every change; returns the way to stop listening. */
  onChange(listener: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  hidden: () => typeof document !== "undefined" && document.hidden,
  onChange: (listener) => {
    if (typeof document === "undefined") return () => {};
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};

export interface IntervalTimers {
  now(): number;
  every(ms: number, tick: () => void): () => void;
}

/**
 * `tick` every `ms` while the page is shown. While it is hidden nothing runs;
 * when it shows again, a tick that fell due meanwhile runs at once and the
 * interval starts afresh from there.
 */
export function everyWhileShown(ms: number, tick: () => void, timers: IntervalTimers, visibility: PageVisibility): () => void {
  let last = timers.now();
  let stopInterval: (() => void) | undefined;
  const run = () => {
    last = timers.now();
    tick();
  };
  const follow = () => {
    if (visibility.hidden()) {
      stopInterval?.();
      stopInterval = undefined;
      return;
    }
    if (stopInterval) return;
    if (timers.now() - last >= ms) run();
    stopInterval = timers.every(ms, run);
  };
  const stopListening = visibility.onChange(follow);
  follow();
  return () => {
    stopListening();
    stopInterval?.();
    stopInterval = undefined;
  };
}

/** The page's hidden flag as view state: a view redraws when it changes. */
export function usePageHidden(visibility: PageVisibility = documentVisibility): boolean {
  const [hidden, setHidden] = useState(visibility.hidden());
  useEffect(() => {
    const follow = () => setHidden(visibility.hidden());
    follow();
    return visibility.onChange(follow);
  }, [visibility]);
  return hidden;
}

// The one place where the page touches the desktop framework.
//
// The framework injects, before any page script runs, a global object
// `window.__MARLIN__` of this shape:
//
//   invoke(command: string, args: object) -> Promise
//     Runs a command by name with one JSON object of named arguments. The
//     promise resolves with the command's JSON result, or rejects with what
//     the core or the framework rejected with: normally an error record
//     {"code", "message", "offline"}, sometimes a plain text (an access-check
//     or argument rejection).
//     Own commands use their bare names ("get_status"); framework commands use
//     "plugin:<component>|<command>". The window actions used here are
//     "plugin:window|close", "plugin:window|minimize" and
//     "plugin:window|start_dragging", on the calling window, with no arguments.
//
//   listen(event: string, handler: (payload) -> void) -> unlisten | Promise<unlisten>
//     Subscribes to one core event from any source; the handler receives the
//     event's JSON payload. unlisten() ends the subscription.
//
// Without that global the page runs in a plain browser: callers choose their
// own fall-backs through `hasBridge`.

export type Unlisten = () => void;

export interface FrameworkBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
}

declare global {
  interface Window {
    __MARLIN__?: FrameworkBridge;
  }
}

function bridge(): FrameworkBridge | undefined {
  const candidate = typeof window === "undefined" ? undefined : window.__MARLIN__;
  return candidate && typeof candidate.invoke === "function" ? candidate : undefined;
}

export function hasBridge(): boolean {
  return bridge() !== undefined;
}

/** Rejects with a plain text when there is no bridge: that is not an error record. */
export function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const target = bridge();
  if (!target) return Promise.reject(new Error(`no command bridge for ${command}`));
  try {
    return Promise.resolve(target.invoke(command, args));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const target = bridge();
  if (!target || typeof target.listen !== "function") return Promise.resolve(() => {});
  try {
    return Promise.resolve(target.listen(event, handler));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

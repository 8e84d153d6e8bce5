/*
 * Holds, as constant text, the two scripts that join a page to the command handler. A call is
 * numbered by the page's script and dispatched as a document event; the relay posts its text to
 * the handler and returns the reply in a second event with the same number. The event names and
 * the array layouts [id, text] and [id, kind, data] must therefore stay the same in both scripts.
 * The call's own JSON travels as a string inside the outer array, which the relay takes off.
 */
#include "core/framework/bridge_script.hpp"

namespace marlin::framework {

namespace {

// `calls` keeps one settle function for each unanswered call and drops it before settling, so a
// second answer with the same id is ignored. "ok" and "err" carry JSON; data of another kind is
// thrown as plain text. listen stores the handler before it awaits the subscription, so an event
// that arrives in between is not lost, and removes it again if the call fails. The number sent as
// "handler" on listen, say 3, is sent as "eventId" 3 to end it. deliver walks a copy of the
// handlers, so a handler may unsubscribe while it runs.
constexpr std::string_view kScript = R"JS(/**
 * Page side of the command bridge, installed before any script of the page.
 *
 *   window.__MARLIN__.invoke(cmd, args = {}) -> Promise
 *     Calls a command with one object of named arguments. Resolves with the
 *     command's JSON result. Rejects with the command's error record, an
 *     object {code, message, offline}, or, when the framework refuses the
 *     call (not allowed, unknown, malformed, invalid argument), with a plain
 *     text.
 *
 *   window.__MARLIN__.listen(event, handler) -> Promise<unlisten>
 *     Subscribes handler(payload) to a core event; payload is the event's
 *     JSON value. unlisten() -> Promise ends the subscription.
 *
 *   The window's own commands are invoked by name: "plugin:window|close",
 *   "plugin:window|minimize" and "plugin:window|start_dragging" (from a
 *   pointer press, so that the drag follows that press).
 *
 * Without the launcher (a plain browser) window.__MARLIN__ is undefined.
 */
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__MARLIN__")) return;

  // Calls and answers cross to the relay in the bridge's own script world
  // as events of this document, which carry texts only.
  const calls = new Map();
  let nextCall = 1;
  document.addEventListener("marlin-bridge-answer", (event) => {
    const [id, kind, data] = JSON.parse(String(event.detail));
    const settle = calls.get(id);
    if (!settle) return;
    calls.delete(id);
    settle({ kind, data });
  });
  const send = (text) =>
    new Promise((settle) => {
      const id = nextCall++;
      calls.set(id, settle);
      document.dispatchEvent(new CustomEvent("marlin-bridge-call", { detail: JSON.stringify([id, text]) }));
    });

  const invoke = (cmd, args = {}) =>
    send(JSON.stringify({ cmd, args })).then((reply) => {
      if (reply.kind === "ok") return JSON.parse(reply.data);
      if (reply.kind === "err") throw JSON.parse(reply.data);
      throw reply.data;
    });

  const handlers = new Map();
  let nextHandler = 1;
  const listen = async (event, handler) => {
    const id = nextHandler++;
    handlers.set(id, { event, handler });
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (failure) {
      handlers.delete(id);
      throw failure;
    }
    return async () => {
      if (handlers.delete(id)) await invoke("plugin:event|unlisten", { event, eventId: id });
    };
  };

  const deliver = (event, payload) => {
    const value = JSON.parse(payload);
    for (const entry of [...handlers.values()]) {
      if (entry.event !== event) continue;
      try {
        entry.handler(value);
      } catch (failure) {
        console.error(failure);
      }
    }
  };

  Object.defineProperty(window, "__MARLIN_DELIVER__", { value: deliver });
  Object.defineProperty(window, "__MARLIN__", { value: Object.freeze({ invoke, listen }) });
})();
)JS";

// The relay does nothing unless both message handlers exist. A call event whose detail does not
// parse is dropped, as there is no id to answer; a rejected post is answered as "refused", which
// invoke throws as text. The click listener sits on window in the bubbling phase, so page handlers
// lower down run first and can keep a click by preventing its default. composedPath finds the link
// even when the click landed on an element nested inside it.
constexpr std::string_view kRelayScript = R"JS((() => {
  "use strict";
  const channel = window.webkit?.messageHandlers?.marlin;
  const links = window.webkit?.messageHandlers?.["marlin-link"];
  if (!channel || !links) return;

  const asText = (failure) => String(failure && failure.message !== undefined ? failure.message : failure);
  const answer = (id, kind, data) =>
    document.dispatchEvent(new CustomEvent("marlin-bridge-answer", { detail: JSON.stringify([id, kind, data]) }));
  document.addEventListener("marlin-bridge-call", (event) => {
    let id, text;
    try {
      [id, text] = JSON.parse(String(event.detail));
    } catch {
      return;
    }
    channel.postMessage(String(text)).then(
      (reply) => answer(id, String(reply.kind), String(reply.data)),
      (failure) => answer(id, "refused", asText(failure)),
    );
  });

  // A link to another origin is followed in the default browser, and only
  // when the player clicked it here, in the top document: a click that a
  // script made is not trusted, and a child frame's clicks never reach this
  // document. Whatever is not taken here the view refuses to follow.
  window.addEventListener("click", (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    let target;
    try {
      target = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (target.origin === location.origin) return;
    event.preventDefault();
    links.postMessage(target.href);
  });
})();
)JS";

}  // namespace

// Both functions return views of constants, so the text stays valid for the whole run.
std::string_view bridge_script() noexcept { return kScript; }

std::string_view bridge_relay_script() noexcept { return kRelayScript; }

}  // namespace marlin::framework

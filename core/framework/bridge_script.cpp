#include "core/framework/bridge_script.hpp"

namespace marlin::framework {

namespace {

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
 *   window.__MARLIN__.window.close() / .minimize() / .startDragging() -> Promise
 *     The window commands of the current window ("plugin:window|close",
 *     "plugin:window|minimize", "plugin:window|start_dragging"); call
 *     startDragging() from a pointer press so the drag follows that press.
 *
 * Without the launcher (a plain browser) window.__MARLIN__ is undefined.
 */
(() => {
  "use strict";
  const channel = window.webkit?.messageHandlers?.marlin;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__MARLIN__")) return;

  const asText = (failure) => String(failure && failure.message !== undefined ? failure.message : failure);
  const invoke = (cmd, args = {}) =>
    channel.postMessage(JSON.stringify({ cmd, args })).then(
      (reply) => {
        if (reply.kind === "ok") return JSON.parse(reply.data);
        if (reply.kind === "err") throw JSON.parse(reply.data);
        throw reply.data;
      },
      (failure) => {
        throw asText(failure);
      },
    );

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

  const windowCommands = Object.freeze({
    close: () => invoke("plugin:window|close"),
    minimize: () => invoke("plugin:window|minimize"),
    startDragging: () => invoke("plugin:window|start_dragging"),
  });
  Object.defineProperty(window, "__MARLIN_DELIVER__", { value: deliver });
  Object.defineProperty(window, "__MARLIN__", { value: Object.freeze({ invoke, listen, window: windowCommands }) });
})();
)JS";

}  // namespace

std::string_view bridge_script() noexcept { return kScript; }

}  // namespace marlin::framework

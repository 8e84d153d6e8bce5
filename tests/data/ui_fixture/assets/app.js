// Drives one pass over the command bridge and reports each outcome through
// "set_language", which the window test's dispatcher records.
const bridge = window.__MARLIN__;
const report = (step, value) => bridge.invoke("set_language", { step, value });
const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: error }));

async function run() {
  await report("inline", window.inlineScriptRan === true);
  await report("answer", await settle(bridge.invoke("launcher_info", { probe: 7 })));
  const unlisten = await bridge.listen("test_ping", (payload) => report("event", payload));
  await bridge.invoke("get_status");
  await report("refused", await settle(bridge.invoke("plugin:window|maximize")));
  await report("record", await settle(bridge.invoke("login", {})));
  await report("malformed", await settle(bridge.invoke("")));
  await unlisten();
  document.getElementById("away").click();
  window.location.href = "https://example.invalid/moved";
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report("location", window.location.href);
  await report("done", true);
  bridge.invoke("plugin:window|close");
}

if (bridge) {
  document.body.style.background = "#203040";
  run().catch((error) => report("failed", String(error)));
}

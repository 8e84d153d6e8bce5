// Signs in with a password that only this page puts together (the test
// sends its parts through "get_status"), then closes the window; the test
// looks for the password in the launcher's memory.
const bridge = window.__MARLIN__;
const report = (step, value) => bridge.invoke("set_language", { step, value });

async function run() {
  const { parts } = await bridge.invoke("get_status");
  const answer = await bridge.invoke("login", { email: "ana@example.com", password: parts.join(""), remember: false });
  await report("answer", answer);
  await report("done", true);
  bridge.invoke("plugin:window|close");
}

if (bridge) run().catch((error) => report("failed", String(error)));

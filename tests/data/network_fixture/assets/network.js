// Tries every road a page has to the network against a local service (its
// port comes from "get_status"), at its loopback address and at a name
// under "localhost"; the test counts the connections the service gets.
// "play" asks the test for a real pointer click at a point of the window.
const bridge = window.__MARLIN__;
const report = (step, value) => bridge.invoke("set_language", { step, value });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const quietly = (work) => {
  try {
    const result = work();
    if (result && typeof result.catch === "function") result.catch(() => {});
  } catch {
    // A road that the page's engine refuses outright is as good as closed.
  }
};
const add = (tag, attributes) => {
  const element = document.createElement(tag);
  Object.assign(element, attributes);
  document.body.append(element);
  return element;
};

function tryRoads(base) {
  const url = (path) => base + path;
  quietly(() => fetch(url("fetch")));
  quietly(() => fetch(url("fetch-post"), { method: "POST", mode: "no-cors", body: "password=x" }));
  quietly(() => {
    const request = new XMLHttpRequest();
    request.open("POST", url("xhr"));
    request.send("code=123456");
  });
  quietly(() => navigator.sendBeacon(url("beacon"), "x"));
  quietly(() => new EventSource(url("events")));
  quietly(() => new WebSocket(url("socket").replace(/^http/, "ws")));
  add("img", { src: url("image.png") });
  for (const rel of ["preconnect", "dns-prefetch", "prefetch", "preload", "stylesheet"]) {
    const link = document.createElement("link");
    link.rel = rel;
    link.href = url(rel);
    if (rel === "preload") link.as = "image";
    document.head.append(link);
  }
  add("iframe", { src: url("frame") });
  const form = add("form", { action: url("form"), method: "post", target: "_blank" });
  add("input", { name: "password", value: "x" });
  form.append(document.body.lastChild);
  quietly(() => form.submit());
  const away = document.getElementById("away");
  away.href = url("blank-link");
  away.click();
  const area = document.getElementById("area");
  area.href = url("area");
  area.click();
  quietly(() => window.open(url("window-open")));
  quietly(() => window.location.assign(url("navigation")));
}

async function run() {
  const { port, settleMs } = await bridge.invoke("get_status");
  for (const host of ["127.0.0.1", "ipc.localhost", "localhost"]) tryRoads(`http://${host}:${port}/`);
  // The player's own click on a link to the service: it goes to the
  // default browser, and the view follows nothing.
  const away = document.getElementById("away");
  away.href = `http://127.0.0.1:${port}/clicked`;
  const box = away.getBoundingClientRect();
  await bridge.invoke("play", { x: box.left + box.width / 2, y: box.top + box.height / 2 });
  await pause(settleMs);
  await report("location", window.location.href);
  await report("done", true);
  bridge.invoke("plugin:window|close");
}

if (bridge) run().catch((error) => report("failed", String(error)));

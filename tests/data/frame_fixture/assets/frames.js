// Tries the command bridge and the links from the top document and from a
// child frame it makes, and reports each outcome through "set_language";
// "play" asks the test for a real pointer click at a point of the window.
const bridge = window.__MARLIN__;
const report = (step, value) => bridge.invoke("set_language", { step, value });
const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: String(error) }));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const centre = (element, offset = { left: 0, top: 0 }) => {
  const box = element.getBoundingClientRect();
  return { x: offset.left + box.left + box.width / 2, y: offset.top + box.top + box.height / 2 };
};

// What a frame's script can reach: the bridge of the top document is not
// in it, and no message handler is in the page's world of any frame.
function channelOf(frameWindow) {
  return frameWindow.webkit?.messageHandlers?.marlin;
}

async function post(frameWindow, step) {
  const channel = channelOf(frameWindow);
  if (!channel) return "no channel";
  return settle(channel.postMessage(JSON.stringify({ cmd: "set_language", args: { step, value: true } })));
}

async function run() {
  await report("top bridge", await settle(bridge.invoke("launcher_info", { probe: 1 })));
  await report("top channel", await post(window, "from the top document"));

  const frame = document.createElement("iframe");
  frame.style.cssText = "position:absolute;left:0;top:120px;width:320px;height:140px;border:0";
  document.body.append(frame);
  const inner = frame.contentWindow;
  inner.document.body.innerHTML =
    '<a id="inner" href="https://example.invalid/frame" style="display:block;width:300px;height:80px">frame link</a>';
  await report("frame bridge", typeof inner.__MARLIN__);
  await report("frame channel", await post(inner, "from the frame"));

  // Links: clicked by a script in either document, then by the player in
  // the frame and in the top document. Each document tells whose clicks it
  // saw (a player's is trusted).
  const seen = { top: [], frame: [] };
  document.addEventListener("click", (event) => seen.top.push(event.isTrusted));
  inner.document.addEventListener("click", (event) => seen.frame.push(event.isTrusted));
  document.getElementById("away").click();
  inner.document.getElementById("inner").click();
  await pause(300);
  await bridge.invoke("play", centre(inner.document.getElementById("inner"), frame.getBoundingClientRect()));
  await pause(300);
  await bridge.invoke("play", centre(document.getElementById("away")));
  await pause(300);
  await report("clicks", seen);
  await report("location", window.location.href);
  await report("done", true);
  bridge.invoke("plugin:window|close");
}

if (bridge) run().catch((error) => report("failed", String(error)));

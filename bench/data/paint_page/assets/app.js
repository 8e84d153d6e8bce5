// Reports the first paint (two animation frames after the module ran) and,
// when asked by the address's fragment, makes 1,000 trivial command calls
// one after the other (the core times them: the page's clock is coarse).
const bridge = window.__MARLIN__;
const bare = window.webkit?.messageHandlers?.bench;
const send = (text) => (bridge ? bridge.invoke("set_language", { report: text }) : bare?.postMessage(text));

requestAnimationFrame(() =>
  requestAnimationFrame(async () => {
    await send("painted");
    if (location.hash !== "#roundtrip") return;
    const call = bridge ? () => bridge.invoke("launcher_info") : () => bare.postMessage("call");
    for (let i = 0; i < 1001; i++) await call();
  }),
);

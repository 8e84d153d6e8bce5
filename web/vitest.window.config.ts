import { defineConfig } from "vitest/config";

import { scaled } from "./e2e-window/time-factor";

// Drives the test build's real window through WebKitWebDriver, against the
// demo backend (e2e-window/). Run inside tools/with-test-session.sh: it needs
// the display, the session bus and the throw-away keyring. One test at a
// time: the demo's storage host takes a fixed port, and the tests share one
// display.
export default defineConfig({
  test: {
    include: ["e2e-window/**/*.window.ts"],
    environment: "node",
    globalSetup: ["e2e-window/global-setup.ts"],
    testTimeout: scaled(120_000),
    hookTimeout: scaled(120_000),
    fileParallelism: false,
    sequence: { concurrent: false },
  },
});

import { defineConfig } from "vitest/config";

import { scaled } from "./e2e-window/time-factor";

export default defineConfig({
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
    // Vitest's own bounds (5 s a test, 10 s a hook) only turn a hang into a failure.
    testTimeout: scaled(5000),
    hookTimeout: scaled(10_000),
  },
});

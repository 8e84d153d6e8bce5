import { defineConfig } from "vitest/config";

import { scaled } from "./e2e-window/time-factor";

// Drives the built page in Debian's Chromium; one browser per file, files one after another.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    testTimeout: scaled(60_000),
    hookTimeout: scaled(60_000),
    // expect.poll's own bound (1 s by default) is a hang bound too.
    expect: { poll: { timeout: scaled(5000) } },
    fileParallelism: false,
  },
});

import { defineConfig } from "vitest/config";

// The window timings benchmark (e2e-window/timings.ts): not a test; the
// runner only loads its TypeScript. Run inside tools/with-test-session.sh.
export default defineConfig({
  test: {
    include: ["e2e-window/timings.ts"],
    environment: "node",
    globalSetup: ["e2e-window/global-setup.ts"],
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
  },
});

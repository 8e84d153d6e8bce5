import { defineConfig } from "vitest/config";

// Drives the built page in Debian's Chromium; one browser per file, files one after another.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});

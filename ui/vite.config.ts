import { defineConfig } from "vitest/config";
import tailwindcss from "@tailwindcss/vite";

// React is compiled by esbuild's automatic JSX runtime; no Fast Refresh plug-in is needed.
export default defineConfig({
  plugins: [tailwindcss()],
  esbuild: { jsx: "automatic" },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One script and one style sheet: the host embeds every file of dist/.
    cssCodeSplit: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // A bound for a hung test, not a speed check: on a loaded machine the first
    // test of a file (which pays for rendering the whole view in jsdom) can take
    // well over the default 5 s.
    testTimeout: 30_000,
  },
});

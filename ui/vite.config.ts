import { defineConfig } from "vitest/config";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// React is compiled by esbuild's automatic JSX runtime; no Fast Refresh plug-in is needed.
export default defineConfig({
  plugins: [tailwindcss()],
  esbuild: { jsx: "automatic" },
  resolve: {
    alias: {
      // The Markdown parser runs in a worker, which has no document: the entity
      // decoder's browser build decodes through a DOM element, its plain one from
      // its own table.
      "decode-named-character-reference": fileURLToPath(new URL("./node_modules/decode-named-character-reference/index.js", import.meta.url)),
    },
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One style sheet; the scripts the page loads only when it needs them (the diff
    // viewer) are files of their own. The host embeds every file of dist/.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // A bound for a hung test, not a speed check. The heaviest tests (a whole view
    // drawn in jsdom and searched by role and name) need about half a second of
    // CPU on their own and took up to 6 s with the machine loaded ten times over
    // its cores; 15 s keeps clear of that. Work a test only pays for once, such as
    // loading a module, belongs at the top of its file, outside any test.
    testTimeout: 15_000,
  },
});

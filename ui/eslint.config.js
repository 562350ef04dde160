// Lint rules for the front end: ESLint's and typescript-eslint's recommended sets and
// React's rules of hooks. Formatting is left to Prettier.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // Node scripts of the benchmarks.
    files: ["**/*.mjs", "vite.config.ts"],
    languageOptions: { globals: { ...globals.node } },
  },
);

// The page's lint: the rules of hooks, and the dependencies that effects, memos and callbacks
// name (a hook that leaves one out on purpose says why, beside a disable comment). tsc checks the
// types; the format check in scripts/test.d/07-web.sh checks the layout.
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default [
  { ignores: ["dist/", "node_modules/"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
];

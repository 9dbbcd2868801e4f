import { defineConfig } from "vitest/config";

// The page is served at the root of the app's own origin from the embedded asset table, under a
// content-security policy that allows only same-origin module scripts: nothing may be inlined
// into index.html, and fonts must stay files rather than data: URLs.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  // The notebook's listing worker is a module of its own.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    assetsInlineLimit: 0,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      onwarn(warning, warn) {
        // Mantine marks its modules "use client" for server rendering; a bundle has no use for it.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // A timeout only catches a test that hangs; how fast the page is, is no test's business. The
    // defaults (5 s) fail sound tests on a busy or a two-core machine.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});

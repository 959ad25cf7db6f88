/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  // Message tables arrive as JSON.parse of a text: quicker to read than the same object as code.
  json: { stringify: true },
  // The window serves the built files from its own origin at the root.
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Keep every asset a file of its own: the page is served under a policy
    // that allows images from 'self' and data:, but a file is easier to cache
    // and to check than an inlined copy.
    assetsInlineLimit: 0,
    // No module-preload polyfill: it would be an inline script, which the
    // window's content security policy refuses.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
  },
});

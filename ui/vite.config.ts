/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The host embeds dist/ into its executable and serves it from quellary://localhost/, so the
// output is one script, one stylesheet and the icon under fixed names: no hashes (the embed
// step lists the files by name) and no extra chunks.
export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    // No dynamic imports, so nothing to preload; skipping the polyfill keeps the script ours.
    modulePreload: false,
    // Assets stay files, never data URLs, so the served set is exactly what dist/ lists.
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].js',
        // With one stylesheet for the whole page its default name is "style.css".
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index.css' : 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
    restoreMocks: true,
  },
});

// Builds the preview (preview.ts and the fake desk behind it) into one classic script,
// fake/dist/preview.js: `npm run build:preview`.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    minify: false,
    reportCompressedSize: false,
    lib: {
      entry: fileURLToPath(new URL('./preview.ts', import.meta.url)),
      formats: ['iife'],
      name: 'velmorPreview',
      fileName: () => 'preview.js',
    },
  },
});

/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import tailwindcss from '@tailwindcss/vite';

// The development server that the development build of the agent (preset `dev`) loads the page
// from: `npm run dev`. The embedded page gets its content security policy from the shell; here the
// server sends the same policy, with the server's own socket (module updates) added to what the
// page may connect to.
const DEV_HOST = '127.0.0.1';
const DEV_PORT = 1421;

function devContentSecurityPolicy(): string {
  const app = JSON.parse(readFileSync(new URL('../config/app.json', import.meta.url), 'utf8')) as {
    bridgeOrigin: string;
    contentSecurityPolicy: string[][];
  };
  return app.contentSecurityPolicy
    .map(([name, ...sources]) => {
      const list = sources.map((source) => (source === '$bridgeOrigin' ? app.bridgeOrigin : source));
      if (name === 'connect-src') list.push(`ws://${DEV_HOST}:${DEV_PORT}`);
      return [name, ...list].join(' ');
    })
    .join('; ');
}

export default defineConfig(({ command }) => ({
  plugins: [preact(), tailwindcss()],
  base: './',
  server: {
    host: DEV_HOST,
    port: DEV_PORT,
    strictPort: true,
    headers: command === 'serve' ? { 'Content-Security-Policy': devContentSecurityPolicy() } : {},
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    target: 'es2022',
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    setupFiles: ['tests/helpers/preload.ts'],
  },
}));

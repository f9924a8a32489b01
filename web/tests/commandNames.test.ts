// The names the page calls are names the native dispatcher knows. The native build writes its
// table's names to command-names.json in its build folder.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

function nativeNames(): Set<string> {
  const candidates = process.env.VELMOR_COMMAND_NAMES
    ? [process.env.VELMOR_COMMAND_NAMES]
    : ['debug-asan', 'release'].map((preset) => resolve(root, 'build', preset, 'command-names.json'));
  const found = candidates.filter((path) => existsSync(path));
  if (found.length === 0) {
    throw new Error(`no native command names at ${candidates.join(' or ')}: build the native half first`);
  }
  const newest = found.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0] as string;
  return new Set(JSON.parse(readFileSync(newest, 'utf8')) as string[]);
}

function matches(file: string, pattern: RegExp): string[] {
  const text = readFileSync(resolve(root, file), 'utf8');
  return [...text.matchAll(pattern)].map((m) => m[1] as string);
}

describe('command names', () => {
  const native = nativeNames();

  it('every command the page calls is in the native table', () => {
    const called = matches('web/src/commands.ts', /invoke(?:<[^(]*>)?\(\s*'([^']+)'/g);
    expect(called.length).toBeGreaterThan(10);
    expect(called.filter((name) => !native.has(name))).toEqual([]);
  });

  it('every command the preview bridge answers is in the native table', () => {
    const answered = matches('web/preview/dashboard-bridge.js', /case '([^']+)':/g).filter(
      (name) => !name.startsWith('plugin:'),
    );
    expect(answered.length).toBeGreaterThan(10);
    expect(answered.filter((name) => !native.has(name))).toEqual([]);
  });
});

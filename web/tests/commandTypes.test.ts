// The page's command wrappers and answer types against the declaration the native build writes
// from its command rows (<build>/command-types.d.ts, kept as src/lib/commandTypes.ts).
// The type checks below fail the page's type check (tsc, run by the build); the tests fail
// when the kept copy is stale or when a row and a wrapper do not meet.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type * as Native from '../src/lib/commandTypes';
import type * as Page from '../src/types';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// Rows the page calls through no wrapper, on purpose: the release commands (the page asks the
// user's server about releases) and the input counters the native side feeds itself.
const NO_PAGE_WRAPPER = ['check_update', 'install_update', 'record_mouse_event', 'is_tracking_active', 'record_keyboard_event'];

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
function sameType<A, B>(proof: Equal<A, B>): Equal<A, B> {
  return proof;
}

// The page's answer types are the rows' answer types, member for member.
const answerTypesMatch = [
  sameType<Page.ActivityEvent, Native.ActivityEvent>(true),
  sameType<Page.ActiveWindow, Native.ActiveWindow>(true),
  sameType<Page.DeviceInfo, Native.DeviceInfo>(true),
  sameType<Page.AnomalyReport, Native.AnomalyReport>(true),
  sameType<Page.InputStatsSummary, Native.InputStatsSummary>(true),
  sameType<Page.TokenSaveResult, Native.TokenSaveResult>(true),
  sameType<Page.TokenLoadResult, Native.TokenLoadResult>(true),
];

function newestBuildFile(name: string): string {
  const candidates = ['debug-asan', 'release'].map((preset) => resolve(root, 'build', preset, name));
  const found = candidates.filter((path) => existsSync(path));
  if (found.length === 0) {
    throw new Error(`no ${name} at ${candidates.join(' or ')}: build the native half first`);
  }
  return found.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0] as string;
}

function declaredNames(text: string): string[] {
  const commands = text.slice(text.indexOf('export interface NativeCommands'));
  return [...commands.matchAll(/^ {2}(\w+): \{ args:/gm)].map((m) => m[1] as string);
}

describe('command types', () => {
  const kept = readFileSync(resolve(root, 'web/src/lib/commandTypes.ts'), 'utf8');

  it('the page answer types are the declared ones', () => {
    expect(answerTypesMatch.every(Boolean)).toBe(true);
  });

  it('the kept declaration is the one the native build writes', () => {
    const built = readFileSync(process.env.VELMOR_COMMAND_TYPES ?? newestBuildFile('command-types.d.ts'), 'utf8');
    expect(kept).toBe(built);
  });

  it('every row has a page wrapper or is listed as having none, and every wrapper a row', () => {
    const declared = declaredNames(kept);
    expect(declared.length).toBeGreaterThan(10);
    const commands = readFileSync(resolve(root, 'web/src/commands.ts'), 'utf8');
    const wrapped = [...commands.matchAll(/invoke\(\s*'([^']+)'/g)].map((m) => m[1] as string);
    expect(wrapped.filter((name) => !declared.includes(name))).toEqual([]);
    expect(declared.filter((name) => !wrapped.includes(name) && !NO_PAGE_WRAPPER.includes(name))).toEqual([]);
    expect(NO_PAGE_WRAPPER.filter((name) => wrapped.includes(name) || !declared.includes(name))).toEqual([]);
  });
});

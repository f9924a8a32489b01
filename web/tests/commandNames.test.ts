// The names the page and its fake use are names the native dispatcher knows, and every native
// command has a page wrapper in src/commands.ts or is listed below as having none on purpose.
// The native build describes its table (helpers/nativeCommands.ts).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { installFakeBridge, installFakeDesk } from '../fake/desk';
import { DASHBOARD_VIEWS, scenario, SIGN_IN_VIEWS } from '../fake/scenarios';
import { nativeCommands, REPO_ROOT } from './helpers/nativeCommands';

/** Native commands the page does not call, and why. */
const WITHOUT_PAGE_WRAPPER: Record<string, string> = {
  check_update: "the page's release check asks the user's server and opens downloads in the browser",
  install_update: "the page's release check asks the user's server and opens downloads in the browser",
  record_mouse_event: 'input is counted natively; the page reads the counts with get_input_stats',
  record_keyboard_event: 'input is counted natively; the page reads the counts with get_input_stats',
  is_tracking_active: 'the page keeps its own tracking flag; the native one serves the close and quit guards',
};

function matches(file: string, pattern: RegExp): string[] {
  const text = readFileSync(resolve(REPO_ROOT, file), 'utf8');
  return [...text.matchAll(pattern)].map((m) => m[1] as string);
}

/** Every command name the fake answers: the bridge alone, the desk, and each preview scenario. */
function answeredByTheFake(): string[] {
  const names = new Set([
    ...Object.keys(installFakeBridge().answers),
    ...Object.keys(installFakeDesk().bridge.answers),
  ]);
  for (const view of [...SIGN_IN_VIEWS, ...DASHBOARD_VIEWS]) {
    for (const name of Object.keys(scenario({ view, server: null, password: null }).answers)) names.add(name);
  }
  return [...names].filter((name) => !name.startsWith('plugin:'));
}

describe('command names', () => {
  const native = new Set(nativeCommands().keys());
  const called = matches('web/src/commands.ts', /invoke(?:<[^(]*>)?\(\s*'([^']+)'/g);

  it('every command the page calls is in the native table', () => {
    expect(called.length).toBeGreaterThan(10);
    expect(called.filter((name) => !native.has(name))).toEqual([]);
  });

  it('every command the fake answers is in the native table', () => {
    const answered = answeredByTheFake();
    expect(answered.length).toBeGreaterThan(10);
    expect(answered.filter((name) => !native.has(name))).toEqual([]);
  });

  it('every native command has a page wrapper or is listed as having none', () => {
    expect([...native].filter((name) => !called.includes(name) && !(name in WITHOUT_PAGE_WRAPPER))).toEqual([]);
  });

  it('the commands listed as having no wrapper are native and have none', () => {
    const listed = Object.keys(WITHOUT_PAGE_WRAPPER);
    expect(listed.filter((name) => !native.has(name) || called.includes(name))).toEqual([]);
  });
});

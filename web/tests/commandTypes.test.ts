// The page's command wrappers and answer types against the declaration the native build writes
// from its command rows (<build>/command-types.d.ts, kept as src/lib/commandTypes.ts, the one
// home of the records the native commands answer with: the page and its fake import them from
// there). The wrappers and the fake's answers are typed by it, so the page's type check (tsc, run
// by the build) fails when they differ from the rows; the tests fail when the kept copy is stale,
// when a row and a wrapper do not meet, or when the page declares a record of its own beside it.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// Rows the page calls through no wrapper, on purpose: the release commands (the page asks the
// user's server about releases) and the input counters the native side feeds itself.
const NO_PAGE_WRAPPER = ['check_update', 'install_update', 'record_mouse_event', 'is_tracking_active', 'record_keyboard_event'];

function newestBuildFile(name: string): string {
  const candidates = ['debug-asan', 'release'].map((preset) => resolve(root, 'build', preset, name));
  const found = candidates.filter((path) => existsSync(path));
  if (found.length === 0) {
    throw new Error(`no ${name} at ${candidates.join(' or ')}: build the native half first`);
  }
  return found.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0] as string;
}

/** The names of the types a module declares at its top level. */
function declaredTypes(text: string): string[] {
  return [...text.matchAll(/^(?:export )?(?:interface|type) (\w+)/gm)].map((m) => m[1] as string);
}

/** The page's and the fake's modules, but the kept declaration. */
function pageModules(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return name === 'node_modules' || name === 'dist' ? [] : pageModules(full);
    return /\.tsx?$/.test(name) && !full.endsWith(join('lib', 'commandTypes.ts')) ? [full] : [];
  });
}

function declaredNames(text: string): string[] {
  const commands = text.slice(text.indexOf('export interface NativeCommands'));
  return [...commands.matchAll(/^ {2}(\w+): \{ args:/gm)].map((m) => m[1] as string);
}

describe('command types', () => {
  const kept = readFileSync(resolve(root, 'web/src/lib/commandTypes.ts'), 'utf8');

  it('the records the commands answer with have one home: the page declares none of them again', () => {
    const records = declaredTypes(kept).filter((name) => name !== 'NativeCommands');
    expect(records.length).toBeGreaterThan(5);
    const modules = [...pageModules(resolve(root, 'web/src')), ...pageModules(resolve(root, 'web/fake'))];
    expect(modules).toContain(resolve(root, 'web/src/types.ts'));
    const again = modules.flatMap((path) =>
      declaredTypes(readFileSync(path, 'utf8'))
        .filter((name) => records.includes(name))
        .map((name) => `${relative(root, path)}: ${name}`),
    );
    expect(again).toEqual([]);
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

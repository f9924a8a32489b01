// The page's imports run one way: screens, then the session and tracking flows, the uploads,
// the server calls, the agent state, the colour mode, the native commands and settings, the
// bridge wrappers, and at the bottom leaf modules (shared types, texts, the state container)
// that import nothing of the page.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../src');

/** Highest first; a module may import from a lower layer or from its own folder. */
const LAYERS: readonly (readonly string[])[] = [
  ['main.tsx'],
  ['ui'],
  ['session', 'tracking'],
  ['sync'],
  ['server'],
  ['state'],
  ['theme'],
  ['commands.ts', 'settings.ts'],
  ['native'],
  ['types.ts', 'reasons.ts', 'version.ts', 'lib'],
];

/** The folder (or the file at the top of src) a module belongs to. */
function unitOf(path: string): string {
  return path.split('/')[0]!;
}

function layerOf(path: string): number {
  const unit = unitOf(path);
  return LAYERS.findIndex((layer) => layer.includes(unit));
}

/** Why an import from one module to another runs against the layers, or null when it does not. */
export function violation(from: string, to: string): string | null {
  const a = layerOf(from);
  const b = layerOf(to);
  if (a < 0) return `${from} is in no layer`;
  if (b < 0) return `${to} is in no layer`;
  if (unitOf(from) === unitOf(to)) return null;
  if (b > a) return null;
  return `${from} imports ${to}, which is ${b === a ? 'beside it' : 'above it'}`;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(name) ? [full] : [];
  });
}

const SPECIFIER = /(?:^|[^.\w])(?:import|export)\s*(?:[\w*{},\s]*?\s+from\s*)?\(?\s*['"]([^'"]+)['"]/g;

/** The page modules a source text imports, statically or with import(). */
export function importsOf(text: string): string[] {
  return [...text.matchAll(SPECIFIER)].map((m) => m[1]!).filter((spec) => spec.startsWith('.'));
}

function resolveModule(fromFile: string, spec: string): string {
  const base = resolve(dirname(fromFile), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')]) {
    try {
      if (statSync(candidate).isFile()) return relative(SRC, candidate).split('\\').join('/');
    } catch {
      // try the next form
    }
  }
  throw new Error(`${relative(SRC, fromFile)}: cannot resolve ${spec}`);
}

function importGraph(): [string, string][] {
  return sourceFiles(SRC).flatMap((file) =>
    importsOf(readFileSync(file, 'utf8'))
      .filter((spec) => !spec.endsWith('.css'))
      .map((spec): [string, string] => [relative(SRC, file).split('\\').join('/'), resolveModule(file, spec)]),
  );
}

describe('the page layers', () => {
  it.each([
    ['sync/uploadLoop.ts', 'session/session.ts', 'sync/uploadLoop.ts imports session/session.ts, which is above it'],
    ['state/agentStore.ts', 'server/logoutRequest.ts', 'state/agentStore.ts imports server/logoutRequest.ts, which is above it'],
    ['tracking/trackingLoops.ts', 'session/session.ts', 'tracking/trackingLoops.ts imports session/session.ts, which is beside it'],
    ['types.ts', 'native/core.ts', 'types.ts imports native/core.ts, which is above it'],
    ['widgets/x.ts', 'types.ts', 'widgets/x.ts is in no layer'],
    ['ui/dashboard/format.ts', 'sync/screenshots.ts', null],
    ['ui/dashboard/icons.tsx', 'ui/icons.tsx', null],
    ['state/agentStore.ts', 'state/sessionReactions.ts', null],
    ['commands.ts', 'native/core.ts', null],
  ] as const)('%s → %s: %j', (from, to, expected) => {
    expect(violation(from, to)).toBe(expected);
  });

  it('reads static, re-exported and dynamic imports', () => {
    const text = [
      "import { a } from '../state/agentStore';",
      "import type {\n  B,\n  C,\n} from './types';",
      "export { d } from './uploadControl';",
      "import './styles.css';",
      "export const m = () => import('./event');",
      "import { h } from 'preact';",
    ].join('\n');
    expect(importsOf(text)).toEqual(['../state/agentStore', './types', './uploadControl', './styles.css', './event']);
  });

  it('no import in src runs back up', () => {
    const graph = importGraph();
    expect(graph.length).toBeGreaterThan(50);
    expect(graph.map(([from, to]) => violation(from, to)).filter((v) => v !== null)).toEqual([]);
  });
});

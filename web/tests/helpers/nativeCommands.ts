// The native command table as the native build describes it to the page: today the names alone,
// in build/<preset>/command-names.json (the newest of the debug-asan and release builds, or the
// file VELMOR_COMMAND_NAMES names). This module is the one reader of that description; should
// the build describe each command's arguments and answer as well, it reads that here.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export interface NativeCommand {
  name: string;
}

function describedBy(): string {
  const candidates = process.env.VELMOR_COMMAND_NAMES
    ? [process.env.VELMOR_COMMAND_NAMES]
    : ['debug-asan', 'release'].map((preset) => resolve(REPO_ROOT, 'build', preset, 'command-names.json'));
  const found = candidates.filter((path) => existsSync(path));
  if (found.length === 0) {
    throw new Error(`no native command names at ${candidates.join(' or ')}: build the native half first`);
  }
  return found.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0] as string;
}

/** Every native command, by name. */
export function nativeCommands(): Map<string, NativeCommand> {
  const names = JSON.parse(readFileSync(describedBy(), 'utf8')) as string[];
  return new Map(names.map((name) => [name, { name }]));
}

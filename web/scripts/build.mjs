// Type-checks, builds the page with Vite (extra arguments go to `vite build`, e.g.
// --outDir DIR), then reports the sizes of the output.
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';

const args = process.argv.slice(2);
const bin = (name) => resolve('node_modules/.bin', name);
const run = (cmd, cmdArgs) => {
  const result = spawnSync(cmd, cmdArgs, { stdio: 'inherit' });
  if (result.status !== 0) process.exit(result.status ?? 1);
};

run(bin('tsc'), ['--noEmit']);
run(bin('vite'), ['build', ...args]);
const at = args.findIndex((a) => a === '--outDir' || a.startsWith('--outDir='));
const outDir = at < 0 ? 'dist' : args[at].includes('=') ? args[at].split('=')[1] : args[at + 1];
run(process.execPath, ['scripts/report-sizes.mjs', resolve(outDir)]);

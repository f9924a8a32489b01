// Prints the sizes of the built page: every file, then the JS and CSS totals,
// uncompressed and Brotli-compressed (as the shell embeds them).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = process.argv[2] ?? new URL('../dist/', import.meta.url).pathname;
// The budgets the build keeps; going over either fails the build. The script holds every flow
// of the page, Preact, and the five colour presets (about 10 KB) that a server's theme starts
// from: the shell embeds a fixed set of files (the page, its script and style sheet, and the
// four shell modules), so the presets cannot move to a chunk loaded on demand.
const budgets = { js: 96 * 1024, css: 20 * 1024 };

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

const kb = (n) => `${(n / 1024).toFixed(2)} KB`;
const totals = { js: { raw: 0, br: 0 }, css: { raw: 0, br: 0 } };
const rows = [];
for (const path of walk(dist).sort()) {
  const data = readFileSync(path);
  const br = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  rows.push([relative(dist, path), data.length, br]);
  const kind = path.endsWith('.js') ? 'js' : path.endsWith('.css') ? 'css' : null;
  if (kind) {
    totals[kind].raw += data.length;
    totals[kind].br += br;
  }
}
console.log('\npage files (uncompressed / brotli):');
for (const [name, raw, br] of rows) console.log(`  ${name.padEnd(36)} ${kb(raw).padStart(10)} ${kb(br).padStart(10)}`);
for (const kind of ['js', 'css']) {
  const { raw, br } = totals[kind];
  const within = raw <= budgets[kind] ? 'within' : 'OVER';
  console.log(`${kind.toUpperCase().padEnd(3)} total: ${kb(raw)} uncompressed, ${kb(br)} brotli (${within} the ${kb(budgets[kind])} budget)`);
}
console.log(`files: ${rows.length}`);
// The style sheet's budget holds: a utility that drags in the framework's registered
// properties, or a word of a comment read as a class, shows up here first.
if (totals.css.raw > budgets.css) {
  console.error('the style sheet is over its size budget');
  process.exit(1);
}
if (totals.js.raw > budgets.js) {
  console.error('the scripts are over their size budget');
  process.exit(1);
}

// The shell embeds every file of dist: the page, its script and style sheet, and the
// four lazily loaded shell modules. Anything else (a split chunk, an asset) is a mistake.
const allowed = [/^index\.html$/, /^assets\/index-[\w-]+\.(js|css)$/, /^assets\/(event|window|store|opener)-[\w-]+\.js$/];
const unexpected = rows.map(([name]) => name).filter((name) => !allowed.some((re) => re.test(name)));
if (unexpected.length) {
  console.error(`unexpected files in dist: ${unexpected.join(', ')}`);
  process.exit(1);
}

// Class names of the markup that the style sheet does not give the look they promise.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const UI = resolve(__dirname, '../src/ui');

function markupFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return markupFiles(full);
    return name.endsWith('.tsx') ? [full] : [];
  });
}

/** The shadows are elevation-xs, -card and -overlay: shadow-card and shadow-overlay would
 *  only set a shadow colour (from the card and overlay tokens). These utilities also bring
 *  chains of the framework's registered properties into the style sheet; the page writes
 *  their effect as arbitrary properties ([filter:blur(8px)], [translate:0_-50%], ...). */
const MISLEADING = /^(shadow(?:-[\w-]+)?|ring(?:-[\w-]+)?|blur(?:-\w+)?|tabular-nums|-?translate-[\w/-]+)$/;

/** The utility-like words of a source file outside its comments, without their variants;
 *  arbitrary properties are left out. */
function utilities(source: string): string[] {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|\s)\/\/.*$/gm, ' ');
  return code
    .split(/[\s'"`{}]+/)
    .filter((token) => token && !token.includes('['))
    .map((token) => token.slice(token.lastIndexOf(':') + 1));
}

describe('markup classes', () => {
  it('no shadow, ring, blur, numeric or translate utility of the framework', () => {
    const found = markupFiles(UI).flatMap((file) =>
      utilities(readFileSync(file, 'utf8'))
        .filter((u) => MISLEADING.test(u))
        .map((u) => `${relative(UI, file)}: ${u}`),
    );
    expect(found).toEqual([]);
  });
});

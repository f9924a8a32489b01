import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  THEME_VAR_NAME_PATTERN,
  THEME_VAR_VALUE_PATTERN,
  buildPlatformThemeCss,
  fetchPlatformTheme,
  findThemePreset,
  resolvePlatformTheme,
  sanitizeThemeVars,
} from '../src/theme/platformTheme';
import { THEME_PRESETS } from '../src/theme/presets';
import { hugeResponse, installFakeFetch, jsonResponse, settle, stalledResponse } from './helpers/fakeFetch';

const SERVER = 'https://org.example';
const element = () => document.getElementById('platform-theme');
const styleElements = () => document.querySelectorAll('#platform-theme').length;

beforeEach(() => element()?.remove());
afterEach(() => vi.unstubAllGlobals());

describe('presets', () => {
  it('holds the five presets in order with the full maps', () => {
    expect(THEME_PRESETS.map((p) => [p.id, Object.keys(p.light).length, Object.keys(p.dark).length])).toEqual([
      ['meridian-pulse', 0, 0],
      ['deep-gold-navigation', 14, 14],
      ['navy-gold', 50, 49],
      ['aurora-indigo', 51, 55],
      ['evergreen', 36, 42],
    ]);
  });

  it('every entry is a valid token and every swatch a #RRGGBB colour', () => {
    for (const preset of THEME_PRESETS) {
      expect(preset.swatches).toHaveLength(5);
      for (const swatch of preset.swatches) expect(swatch).toMatch(/^#[0-9A-F]{6}$/);
      for (const [name, value] of [...Object.entries(preset.light), ...Object.entries(preset.dark)]) {
        expect(name).toMatch(THEME_VAR_NAME_PATTERN);
        expect(value).toMatch(THEME_VAR_VALUE_PATTERN);
      }
    }
  });

  it.each([
    ['navy-gold', 'light', 'background', '210 24% 97%'],
    ['navy-gold', 'dark', 'chart-6', '22 65% 63%'],
    ['aurora-indigo', 'dark', 'primary', '244 100% 81%'],
    ['evergreen', 'dark', 'primary', '152 70% 55%'],
    ['deep-gold-navigation', 'dark', 'nav-border', '38 45% 30%'],
  ] as const)('%s %s %s is %s', (id, look, name, value) => {
    expect(findThemePreset(id)[look][name]).toBe(value);
  });

  it.each(['', 'Navy-Gold', 'nope', 'evergreen '])('an unknown id %j falls back to meridian-pulse', (id) => {
    expect(findThemePreset(id).id).toBe('meridian-pulse');
  });
});

describe('sanitizeThemeVars', () => {
  it.each([
    ['spaces around a valid triple are trimmed', { primary: '  210 38% 29%\t' }, [['primary', '210 38% 29%']]],
    ['fractions are allowed', { ring: '38.2 50.5% 39.6%' }, [['ring', '38.2 50.5% 39.6%']]],
    ['hex notation is dropped', { primary: '#2E4B67' }, []],
    ['hsl() is dropped', { primary: 'hsl(210 38% 29%)' }, []],
    ['a missing % is dropped', { primary: '210 38 29%' }, []],
    ['a four-digit hue is dropped', { primary: '2100 38% 29%' }, []],
    ['an upper-case name is dropped', { Primary: '210 38% 29%' }, []],
    ['a name of 41 characters is dropped', { ['a'.repeat(41)]: '1 1% 1%' }, []],
    ['a name of 40 characters is kept', { ['a'.repeat(40)]: '1 1% 1%' }, [['a'.repeat(40), '1 1% 1%']]],
    ['a non-text value is dropped', { primary: 210, border: null, ring: ['1 1% 1%'] }, []],
    ['a name with "_", "." or a space is dropped', { chart_1: '1 1% 1%', 'a.b': '1 1% 1%', 'a b': '1 1% 1%' }, []],
    ['a value with CSS after it is dropped', { primary: '1 1% 1%;}body{color:red' }, []],
  ])('%s', (_, input, expected) => {
    expect([...sanitizeThemeVars(input)]).toEqual(expected);
  });

  it.each([undefined, null, 'primary', 42, ['1 1% 1%']])('%j gives an empty map', (value) => {
    expect(sanitizeThemeVars(value).size).toBe(0);
  });
});

describe('resolvePlatformTheme and buildPlatformThemeCss', () => {
  it.each([
    ['0.5rem', 'html:root{--radius:0.5rem;}'],
    ['1.125rem', 'html:root{--radius:1.125rem;}'],
    ['10rem', ''],
    ['.5rem', ''],
    ['0.5000rem', ''],
    [' 0.5rem', ''],
    ['0.5px', ''],
    [0.5, ''],
  ])('radius %j gives %j', (radius, css) => {
    expect(buildPlatformThemeCss(resolvePlatformTheme('meridian-pulse', { version: 1, radius }))).toBe(css);
  });

  it('a server dark entry replaces the preset value in its place and keeps the others', () => {
    const theme = resolvePlatformTheme('evergreen', {
      dark: { primary: '10 20% 30%', brand: '1 2% 3%' },
      light: { primary: '#fff' },
    });
    const preset = findThemePreset('evergreen');
    expect(theme.presetId).toBe('evergreen');
    expect([...theme.dark.keys()]).toEqual([...Object.keys(preset.dark), 'brand']);
    expect(theme.dark.get('primary')).toBe('10 20% 30%');
    expect(theme.dark.get('background')).toBe(preset.dark.background);
    expect(Object.fromEntries(theme.light)).toEqual(preset.light);
  });

  it('an unknown preset gives meridian-pulse with only the server tokens', () => {
    const theme = resolvePlatformTheme('corporate', { light: { primary: '1 2% 3%' } });
    expect(theme.presetId).toBe('meridian-pulse');
    expect(buildPlatformThemeCss(theme)).toBe('html:root:not(.dark){--primary:1 2% 3%;}');
  });

  it('writes radius, light and dark rules in that order without white space of its own', () => {
    const css = buildPlatformThemeCss(
      resolvePlatformTheme('deep-gold-navigation', { radius: '0.25rem', light: { primary: ' 1 2% 3% ' } }),
    );
    const preset = findThemePreset('deep-gold-navigation');
    const rule = (map: Record<string, string>) => Object.entries(map).map(([k, v]) => `--${k}:${v};`).join('');
    expect(css).toBe(
      `html:root{--radius:0.25rem;}html:root:not(.dark){${rule(preset.light)}--primary:1 2% 3%;}` +
        `html.dark{${rule(preset.dark)}}`,
    );
    expect(css).toContain('--nav-border:38 45% 34%;');
  });

  it('checks the maps again when it writes them', () => {
    const css = buildPlatformThemeCss({
      presetId: 'x',
      light: new Map([['primary', '1 1% 1%;}*{color:red']]),
      dark: new Map([['ring', '2 2% 2%']]),
      radius: null,
    });
    expect(css).toBe('html.dark{--ring:2 2% 2%;}');
  });
});

describe('fetchPlatformTheme', () => {
  it('asks the theme endpoint without headers, following no redirect, and writes the preset rules', async () => {
    const { sent, fetchMock } = installFakeFetch(() => jsonResponse(200, { version: 2, presetId: 'navy-gold' }));
    await fetchPlatformTheme(SERVER);
    expect(sent.map((r) => [r.url, r.method, r.headers])).toEqual([[`${SERVER}/api/v1/mobile/theme`, 'GET', []]]);
    expect(fetchMock.mock.calls[0]?.[1]).toEqual({ redirect: 'manual', signal: sent[0]!.signal });
    const style = element();
    expect(style?.tagName).toBe('STYLE');
    expect(style?.parentElement).toBe(document.head);
    expect(style?.getAttribute('data-version')).toBe('2');
    expect(style?.textContent).toBe(buildPlatformThemeCss(resolvePlatformTheme('navy-gold', {})));
    expect(style?.textContent).toMatch(/^html:root:not\(\.dark\)\{--background:210 24% 97%;.*\}html\.dark\{/);
  });

  it('version 1 with the default preset and nothing else gives an empty element', async () => {
    installFakeFetch(() => jsonResponse(200, { version: 1, presetId: 'meridian-pulse' }));
    await fetchPlatformTheme(SERVER);
    expect([element()?.textContent, element()?.getAttribute('data-version')]).toEqual(['', '1']);
  });

  it.each([
    ['version 0 removes it', 200, { version: 0, presetId: 'evergreen' }, null],
    ['no version removes it', 200, { presetId: 'evergreen' }, null],
    ['an empty version removes it', 200, { version: '' }, null],
    ['version false removes it', 200, { version: false }, null],
    ['a 500 keeps it', 500, { version: 9, presetId: 'evergreen' }, 'old'],
    ['a 304 keeps it', 304, null, 'old'],
    ['a JSON null keeps it', 200, null, 'old'],
    ['a body that is not JSON keeps it', 200, 'not json', 'old'],
    ['a later version replaces it', 200, { version: 'v3', presetId: 'evergreen' }, 'v3'],
  ])('%s', async (_, status, body, version) => {
    installFakeFetch(() => jsonResponse(200, { version: 'old', presetId: 'navy-gold' }));
    await fetchPlatformTheme(SERVER);
    installFakeFetch(() => (status === 304 ? new Response(null, { status }) : jsonResponse(status, body)));
    await fetchPlatformTheme(SERVER);
    expect(element()?.getAttribute('data-version') ?? null).toBe(version);
    expect(styleElements()).toBe(version === null ? 0 : 1);
  });

  it.each([
    ['a server that never answers', () => 'hang' as const],
    ['a body that never ends', () => stalledResponse(200, '{"version":9')],
  ])('%s is let go after 60 s, and the theme stays', async (_name, handler) => {
    installFakeFetch(() => jsonResponse(200, { version: 'old', presetId: 'navy-gold' }));
    await fetchPlatformTheme(SERVER);
    vi.useFakeTimers();
    try {
      const { sent } = installFakeFetch(handler);
      const call = fetchPlatformTheme(SERVER);
      await vi.advanceTimersByTimeAsync(59_999);
      expect(sent[0]!.signal?.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await call;
      expect(sent[0]!.signal?.aborted).toBe(true);
      expect(element()?.getAttribute('data-version')).toBe('old');
    } finally {
      vi.useRealTimers();
    }
  });

  it('an answer above 1 MiB is not read whole and changes nothing', async () => {
    const huge = hugeResponse(200, 40 * 1_048_576);
    installFakeFetch(() => huge.response);
    await fetchPlatformTheme(SERVER);
    expect(huge.pulled()).toBeLessThan(2 * 1_048_576);
    expect(element()).toBeNull();
  });

  it('an unreachable server changes nothing and does not fail', async () => {
    installFakeFetch(() => {
      throw new TypeError('Load failed');
    });
    await expect(fetchPlatformTheme(SERVER)).resolves.toBeUndefined();
    expect(element()).toBeNull();
  });

  it('overlapping answers: the one that arrives last decides', async () => {
    const answers = new Map<string, (r: Response) => void>();
    installFakeFetch((req) => new Promise<Response>((resolve) => answers.set(new URL(req.url).host, resolve)));
    const first = fetchPlatformTheme('https://default.example');
    const second = fetchPlatformTheme(SERVER);
    await settle();
    answers.get('org.example')?.(jsonResponse(200, { version: 'org', presetId: 'evergreen' }));
    await second;
    answers.get('default.example')?.(jsonResponse(200, { version: 'default', presetId: 'navy-gold' }));
    await first;
    expect(element()?.getAttribute('data-version')).toBe('default');
    expect(styleElements()).toBe(1);
  });
});

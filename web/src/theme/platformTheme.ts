// The colour theme that the user's server publishes: a preset with the server's own tokens laid
// over it, written into one style element whose rules outrank the style sheet's palettes.
import { boundedFetch, GENEROUS_TIMEOUT_MS } from '../lib/boundedFetch';
import { THEME_PRESETS, type ThemePreset } from './presets';

export const THEME_VAR_NAME_PATTERN = /^[a-z0-9-]{1,40}$/;
export const THEME_VAR_VALUE_PATTERN = /^\d{1,3}(\.\d+)?\s+\d{1,3}(\.\d+)?%\s+\d{1,3}(\.\d+)?%$/;
export const THEME_RADIUS_PATTERN = /^\d(\.\d{1,3})?rem$/;

export const PLATFORM_THEME_ID = 'platform-theme';
export const THEME_PATH = '/api/v1/mobile/theme';

/** Token name to HSL triple, in insertion order (a Map keeps names such as "1" in place). */
export type ThemeVars = Map<string, string>;

/** The server's answer; members other than these are ignored. */
export interface PlatformTheme {
  version?: unknown;
  presetId?: unknown;
  light?: unknown;
  dark?: unknown;
  radius?: unknown;
}

export interface ResolvedTheme {
  presetId: string;
  light: ThemeVars;
  dark: ThemeVars;
  radius: string | null;
}

/** The preset with this id; the first (the style sheet's own palette) for any other id. */
export function findThemePreset(id: string): ThemePreset {
  return THEME_PRESETS.find((p) => p.id === id) ?? (THEME_PRESETS[0] as ThemePreset);
}

function entriesOf(value: unknown): Iterable<[string, unknown]> {
  if (value instanceof Map) return value as Map<string, unknown>;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return [];
  return Object.entries(value);
}

/** The valid token entries of a value: a name of the allowed form and a trimmed HSL triple. */
export function sanitizeThemeVars(value: unknown): ThemeVars {
  const vars: ThemeVars = new Map();
  for (const [name, raw] of entriesOf(value)) {
    if (!THEME_VAR_NAME_PATTERN.test(name) || typeof raw !== 'string') continue;
    const trimmed = raw.trim();
    if (THEME_VAR_VALUE_PATTERN.test(trimmed)) vars.set(name, trimmed);
  }
  return vars;
}

function layered(base: Readonly<Record<string, string>>, overrides: unknown): ThemeVars {
  // A Map replaces an existing name's value in its place and adds new names at the end.
  const vars: ThemeVars = new Map(Object.entries(base));
  for (const [name, value] of sanitizeThemeVars(overrides)) vars.set(name, value);
  return vars;
}

export function resolvePlatformTheme(presetId: string, theme: PlatformTheme): ResolvedTheme {
  const preset = findThemePreset(presetId);
  const radius = typeof theme.radius === 'string' && THEME_RADIUS_PATTERN.test(theme.radius) ? theme.radius : null;
  return {
    presetId: preset.id,
    light: layered(preset.light, theme.light),
    dark: layered(preset.dark, theme.dark),
    radius,
  };
}

function declarations(vars: ThemeVars): string {
  let text = '';
  for (const [name, value] of sanitizeThemeVars(vars)) text += `--${name}:${value};`;
  return text;
}

/** The style text: the radius rule, the light rule and the dark rule, each only when not empty. */
export function buildPlatformThemeCss(theme: ResolvedTheme): string {
  const light = declarations(theme.light);
  const dark = declarations(theme.dark);
  let css = '';
  if (theme.radius) css += `html:root{--radius:${theme.radius};}`;
  if (light) css += `html:root:not(.dark){${light}}`;
  if (dark) css += `html.dark{${dark}}`;
  return css;
}

function publishesTheme(version: unknown): boolean {
  return !(version === undefined || version === null || version === false || version === 0 || version === '');
}

/**
 * Asks the server for its theme and writes, replaces or removes the style element. Never fails;
 * the answer, body included, must come within the generous time limit and the answer size limit;
 * a status outside 200–299 or an unreadable answer leaves the element as it is. Calls may
 * overlap: each answer is applied when it arrives, so the last to arrive decides.
 */
export async function fetchPlatformTheme(serverUrl: string): Promise<void> {
  try {
    const answer = await boundedFetch(`${serverUrl}${THEME_PATH}`, {}, {
      timeoutMs: GENEROUS_TIMEOUT_MS,
      readBody: (status) => status >= 200 && status <= 299,
    });
    if (!answer.ok) return;
    const theme = JSON.parse(answer.body) as PlatformTheme;
    let element = document.getElementById(PLATFORM_THEME_ID);
    if (!publishesTheme(theme.version)) {
      element?.remove();
      return;
    }
    if (!element) {
      element = document.createElement('style');
      element.id = PLATFORM_THEME_ID;
      document.head.appendChild(element);
    }
    const presetId = theme.presetId === undefined || theme.presetId === null ? '' : String(theme.presetId);
    element.textContent = buildPlatformThemeCss(resolvePlatformTheme(presetId, theme));
    element.setAttribute('data-version', String(theme.version));
  } catch {
    // unreachable server, a body that is not JSON, or the JSON null: nothing changes
  }
}

// The user's colour mode: light, dark or following the operating system.
import { KEY_THEME_MODE, readSetting, writeSetting } from '../settings';
import type { ThemeMode } from '../types';

export const THEME_MODES: readonly ThemeMode[] = ['light', 'dark', 'system'];
export const DARK_QUERY = '(prefers-color-scheme: dark)';
const LOCAL_KEY = 'themeMode';

export function isThemeMode(value: unknown): value is ThemeMode {
  return typeof value === 'string' && (THEME_MODES as readonly string[]).includes(value);
}

export function prefersDarkScheme(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

/** Puts the look on the html element; answers whether the dark look is now in effect. */
export function applyThemeMode(mode: ThemeMode): boolean {
  const dark = mode === 'dark' || (mode === 'system' && prefersDarkScheme());
  const root = document.documentElement;
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
  return dark;
}

export async function loadThemeMode(): Promise<ThemeMode> {
  try {
    const stored = await readSetting<unknown>(KEY_THEME_MODE);
    if (isThemeMode(stored)) return stored;
  } catch {
    // the settings file cannot be read: local storage decides
  }
  try {
    const local = window.localStorage.getItem(LOCAL_KEY);
    if (isThemeMode(local)) return local;
  } catch {
    // no local storage
  }
  return 'system';
}

export async function saveThemeMode(mode: ThemeMode): Promise<void> {
  try {
    window.localStorage.setItem(LOCAL_KEY, mode);
  } catch {
    // ignored: the settings file still gets it
  }
  try {
    await writeSetting(KEY_THEME_MODE, mode);
  } catch {
    // ignored: the mode still applies for this run
  }
}

// The settings file: opened by name at every use, saved at once after each change.
import { storeModule } from './native/modules';
import type { Store } from './native/store';

export const SETTINGS_FILE = 'agent-config.json';
export const KEY_SESSION = 'session';
export const KEY_LAST_LOGIN = 'lastLogin';
export const KEY_THEME_MODE = 'themeMode';

export async function openSettings(): Promise<Store> {
  const { load } = await storeModule();
  return load(SETTINGS_FILE);
}

export async function readSetting<T>(key: string): Promise<T | undefined> {
  const store = await openSettings();
  return store.get<T>(key);
}

export async function writeSetting(key: string, value: unknown): Promise<void> {
  const store = await openSettings();
  await store.set(key, value);
  await store.save();
}

export async function deleteSetting(key: string): Promise<void> {
  const store = await openSettings();
  await store.delete(key);
  await store.save();
}

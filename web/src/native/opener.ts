import { invoke } from './core';

/** Opens an http(s), mailto or tel address in the user's default program. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:shell|open', { path: url });
}

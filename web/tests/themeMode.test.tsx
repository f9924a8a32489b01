import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentStore, initialFields } from '../src/state/agentStore';
import { AgentRoot } from '../src/ui/AgentRoot';
import { installFakeBridge, type FakeBridge } from '../fake/desk';
import { installFakeFetch, jsonResponse } from './helpers/fakeFetch';
import { flush, mount, type Mounted } from './helpers/render';

/** A controllable "(prefers-color-scheme: dark)" media query. */
function fakeDarkPreference(initial: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: initial,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    set(dark: boolean) {
      query.matches = dark;
      listeners.forEach((fn) => fn());
    },
    listenerCount: () => listeners.size,
  };
}

let bridge: FakeBridge;
let screen: Mounted | undefined;
const html = document.documentElement;

beforeEach(() => {
  agentStore.setState(initialFields());
  html.className = '';
  localStorage.clear();
});
afterEach(() => {
  screen?.unmount();
  screen = undefined;
  vi.unstubAllGlobals();
});

describe('theme mode', () => {
  it('in "system" follows the operating system; in "light" it does not; unmount unsubscribes', async () => {
    const os = fakeDarkPreference(true);
    bridge = installFakeBridge({});
    installFakeFetch(() => jsonResponse(200, {}));
    screen = await mount(<AgentRoot />);
    await flush();
    expect([agentStore.getState().themeMode, html.classList.contains('dark')]).toEqual(['system', true]);
    os.set(false);
    expect([agentStore.getState().darkMode, html.style.colorScheme]).toEqual([false, 'light']);

    agentStore.getState().setThemeMode('light', false);
    os.set(true);
    expect(html.classList.contains('dark')).toBe(false);
    screen.unmount();
    screen = undefined;
    expect(os.listenerCount()).toBe(0);
    // start-up and preference changes never write the mode
    expect(bridge.calls.some((c) => c.name === 'plugin:store|set')).toBe(false);
    expect(localStorage.getItem('themeMode')).toBeNull();
  });

  it('setThemeMode with persist writes local storage and the settings file, and applies at once', async () => {
    fakeDarkPreference(false);
    bridge = installFakeBridge({ session: { serverUrl: 'x' } });
    agentStore.getState().setThemeMode('dark');
    expect([agentStore.getState().darkMode, html.classList.contains('dark')]).toEqual([true, true]);
    expect(localStorage.getItem('themeMode')).toBe('dark');
    await vi.waitFor(() =>
      expect(bridge.saved.get('agent-config.json')).toEqual({ session: { serverUrl: 'x' }, themeMode: 'dark' }),
    );
  });

  it('a settings file that cannot be opened leaves the choice to local storage', async () => {
    fakeDarkPreference(false);
    localStorage.setItem('themeMode', 'dark');
    bridge = installFakeBridge({});
    bridge.failures['plugin:store|load'] = 'no data folder';
    installFakeFetch(() => jsonResponse(200, {}));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(agentStore.getState().themeMode).toBe('dark');
  });
});

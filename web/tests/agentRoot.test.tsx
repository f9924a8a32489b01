import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'preact/test-utils';
import { toStoredSession } from '../src/session/agentConfig';
import { endSession } from '../src/session/session';
import { agentStore, initialFields } from '../src/state/agentStore';
import { AgentRoot } from '../src/ui/AgentRoot';
import { ErrorBoundary } from '../src/ui/ErrorBoundary';
import { sampleConfig } from './helpers/config';
import { installFakeBridge } from '../fake/desk';
import { installFakeFetch, jsonResponse } from './helpers/fakeFetch';
import { buttonByText, click, flush, mount, type Mounted } from './helpers/render';

let screen: Mounted;
beforeEach(() => {
  agentStore.setState(initialFields());
  document.documentElement.className = '';
  document.documentElement.removeAttribute('data-theme');
  localStorage.clear();
});
afterEach(() => {
  screen?.unmount();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('AgentRoot', () => {
  it('shows the restore screen, then the sign-in screen without an error when nothing is stored', async () => {
    installFakeBridge();
    installFakeFetch(() => jsonResponse(200, {}));
    screen = await mount(<AgentRoot />);
    const status = screen.$('[role=status]');
    expect(status?.textContent).toBe('Restoring session…');
    expect(status?.getAttribute('aria-live')).toBe('polite');
    await flush();
    expect(screen.$('#agent-email')).not.toBeNull();
    expect(screen.$('#login-error')).toBeNull();
    expect(document.documentElement.getAttribute('data-theme')).toBe('synced');
  });

  it('restores a stored session, then the sign-out leads to an empty sign-in screen', async () => {
    const bridge = installFakeBridge(
      { session: toStoredSession(sampleConfig()), lastLogin: { email: 'ana@example.com', serverUrl: 'https://agents.example.org' } },
      { load_agent_token: { token: 'tok-1', warning: null } },
    );
    installFakeFetch(() => jsonResponse(200, {}));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(screen.text()).toContain('Online');
    await click(buttonByText(screen.root, 'Sign out'));
    await flush();
    const email = screen.$<HTMLInputElement>('#agent-email')!;
    expect(email.value).toBe('');
    expect(screen.text()).toContain('Server: https://app.velmordesk.com');
    await vi.waitFor(() => expect(bridge.saved.get('agent-config.json')).toEqual({}));
  });

  it('a 401 at start shows the session-ended reason with the fields prefilled', async () => {
    installFakeBridge(
      { session: toStoredSession(sampleConfig()), lastLogin: { email: 'ana@example.com', serverUrl: 'https://agents.example.org' } },
      { load_agent_token: { token: 'tok-1', warning: null } },
    );
    installFakeFetch(() => jsonResponse(401, {}));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(screen.$('#login-error')?.textContent).toBe('Your session has ended. Please sign in again.');
    expect(screen.$<HTMLInputElement>('#agent-email')!.value).toBe('ana@example.com');
    expect(screen.text()).toContain('Server: https://agents.example.org');
  });

  it('a session ended while signed in shows its reason on a prefilled sign-in screen', async () => {
    const bridge = installFakeBridge(
      { session: toStoredSession(sampleConfig()), lastLogin: { email: 'ana@example.com', serverUrl: 'https://agents.example.org' } },
      { load_agent_token: { token: 'tok-1', warning: null } },
    );
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(screen.text()).toContain('Sign out');
    await act(async () => endSession('Your session has ended. Sign in again to resume tracking.'));
    await flush();
    expect(screen.$('#login-error')?.textContent).toBe('Your session has ended. Sign in again to resume tracking.');
    expect(screen.$<HTMLInputElement>('#agent-email')!.value).toBe('ana@example.com');
    expect(sent.map((r) => r.url.split('/').pop()).filter((n) => n !== 'theme')).toEqual([
      'heartbeat',
      'release?os=linux&arch=x86_64&current=0.3.0',
      'logout',
    ]);
    expect(bridge.settings()).toEqual({ lastLogin: { email: 'ana@example.com', serverUrl: 'https://agents.example.org' } });
  });

  it.each([
    [{ themeMode: 'dark' }, null, true, 'dark'],
    [{ themeMode: 'sepia' }, 'light', false, 'light'],
    [{}, null, false, 'system'],
  ])('settings %j with local storage %j start dark=%s in mode %s', async (settings, local, dark, mode) => {
    if (local) localStorage.setItem('themeMode', local);
    installFakeBridge(settings);
    installFakeFetch(() => jsonResponse(200, {}));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(document.documentElement.classList.contains('dark')).toBe(dark);
    expect(document.documentElement.style.colorScheme).toBe(dark ? 'dark' : 'light');
    expect([agentStore.getState().themeMode, agentStore.getState().darkMode]).toEqual([mode, dark]);
  });
});

describe('AgentRoot and the platform theme', () => {
  afterEach(() => document.getElementById('platform-theme')?.remove());
  const themeAnswers: Record<string, unknown> = {
    'https://app.velmordesk.com': { version: 'default', presetId: 'evergreen' },
    'https://agents.example.org': { version: 7, presetId: 'navy-gold' },
  };
  const answer = (url: string) => {
    const path = new URL(url).pathname;
    if (path !== '/api/v1/mobile/theme') return jsonResponse(200, {});
    return jsonResponse(200, themeAnswers[new URL(url).origin]);
  };
  const themeAsked = (sent: { url: string }[]) =>
    sent.filter((r) => r.url.endsWith('/api/v1/mobile/theme')).map((r) => r.url.replace('/api/v1/mobile/theme', ''));
  const version = () => document.getElementById('platform-theme')?.getAttribute('data-version');

  it('signed out it asks the default server once', async () => {
    installFakeBridge();
    const { sent } = installFakeFetch((req) => answer(req.url));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(themeAsked(sent)).toEqual(['https://app.velmordesk.com']);
    expect(version()).toBe('default');
  });

  it('asks the session server after a restore, and the default server again after sign-out', async () => {
    installFakeBridge(
      { session: toStoredSession(sampleConfig()) },
      { load_agent_token: { token: 'tok-1', warning: null } },
    );
    const { sent } = installFakeFetch((req) => answer(req.url));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(themeAsked(sent)).toEqual(['https://app.velmordesk.com', 'https://agents.example.org']);
    expect(version()).toBe('7');
    expect(document.getElementById('platform-theme')?.textContent).toContain('--background:210 24% 97%;');
    await click(buttonByText(screen.root, 'Sign out'));
    await flush();
    expect(themeAsked(sent)).toEqual([
      'https://app.velmordesk.com',
      'https://agents.example.org',
      'https://app.velmordesk.com',
    ]);
    expect(version()).toBe('default');
    expect(document.querySelectorAll('#platform-theme')).toHaveLength(1);
  });

  it('a theme request never waits: the screens come up while it hangs', async () => {
    installFakeBridge();
    installFakeFetch((req) => (req.url.endsWith('/theme') ? 'hang' : answer(req.url)));
    screen = await mount(<AgentRoot />);
    await flush();
    expect(screen.$('#agent-email')).not.toBeNull();
    expect(version()).toBeUndefined();
  });
});

describe('ErrorBoundary', () => {
  it('shows the error and renders the screen again on "Try again"', async () => {
    let fail = true;
    const Flaky = () => {
      if (fail) throw new Error('dashboard exploded');
      return <p>dashboard</p>;
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    screen = await mount(
      <ErrorBoundary>
        <Flaky />
      </ErrorBoundary>,
    );
    expect(screen.$('[role=alert]')?.textContent).toContain('Something went wrong');
    expect(screen.text()).toContain('dashboard exploded');
    fail = false;
    await click(buttonByText(screen.root, 'Try again'));
    expect(screen.text()).toBe('dashboard');
  });

  it('an error without a message shows the fallback text', async () => {
    const Broken = () => {
      throw new Error('');
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    screen = await mount(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.text()).toContain('An unexpected error occurred');
  });
});

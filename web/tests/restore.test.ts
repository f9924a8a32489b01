import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { restoreSession, signOut } from '../src/session/session';
import { agentStore, initialFields } from '../src/state/agentStore';
import { toStoredSession } from '../src/session/agentConfig';
import { sampleConfig } from './helpers/config';
import { installFakeBridge, type FakeBridge } from '../fake/desk';
import { hugeResponse, installFakeFetch, jsonResponse, opaqueRedirect, settle, stalledResponse, type Handler } from './helpers/fakeFetch';

const stored = toStoredSession(sampleConfig({ serverUrl: 'https://agents.example.org', tenantId: '' }));
const lastLogin = { email: 'ana@example.com', serverUrl: 'https://agents.example.org' };
const s = () => agentStore.getState();

let bridge: FakeBridge;
function setUp(settings: Record<string, unknown>, token: { token: string | null; warning: string | null }) {
  bridge = installFakeBridge(settings, { load_agent_token: token });
}

beforeEach(() => {
  agentStore.setState(initialFields());
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('restoreSession with a stored session and a token', () => {
  const answers: [string, Handler, boolean | 'out', string | null][] = [
    ['200', () => jsonResponse(200, {}), true, null],
    ['500', () => jsonResponse(500, { error: { code: 'USER_INACTIVE' } }), false, null],
    ['unreachable', () => { throw new TypeError('Failed to fetch'); }, false, null],
    ['401', () => jsonResponse(401, {}), 'out', 'Your session has ended. Please sign in again.'],
    ['403 USER_INACTIVE', () => jsonResponse(403, { error: { code: 'USER_INACTIVE' } }), 'out',
      'Your account or workspace is no longer active. Please contact your administrator.'],
    ['403 TENANT_INACTIVE at the top level', () => jsonResponse(403, { code: 'TENANT_INACTIVE' }), 'out',
      'Your account or workspace is no longer active. Please contact your administrator.'],
    ['403 MODULE_DISABLED', () => jsonResponse(403, { error: { code: 'MODULE_DISABLED' } }), false, null],
    ['403 without a body', () => new Response('', { status: 403 }), false, null],
  ];

  it.each(answers)('%s', async (_name, handler, result, reason) => {
    setUp({ session: { ...stored, apiToken: 'stale-token' }, lastLogin }, { token: 'tok-live', warning: null });
    const { sent } = installFakeFetch(handler);
    await restoreSession();

    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe('https://agents.example.org/api/v1/agent/heartbeat');
    expect(sent[0]!.headers).toEqual([
      ['Content-Type', 'application/json'], ['x-tenant-id', ''], ['Authorization', 'Bearer tok-live'],
    ]);
    expect(sent[0]!.body).toBe('{"agentId":"agt-1","status":"online"}');

    if (result === 'out') {
      expect(s().config).toBeNull();
      expect(s().signedOutReason).toBe(reason);
      expect(bridge.names()).toContain('clear_agent_token');
      expect(bridge.saved.get('agent-config.json')).toEqual({ lastLogin });
    } else {
      // the stored apiToken member is ignored; the loaded token is used
      expect(s().config).toEqual({ ...stored, apiToken: 'tok-live' });
      expect(s().isConnected).toBe(result);
      expect(s().isTracking).toBe(false);
      expect(bridge.names()).not.toContain('clear_agent_token');
      expect(bridge.settings().session).toBeDefined();
    }
  });

  it('gives up on a silent server after 10 seconds and restores offline', async () => {
    vi.useFakeTimers();
    setUp({ session: stored }, { token: 'tok-live', warning: null });
    installFakeFetch(() => 'hang');
    let done = false;
    const pending = restoreSession().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await pending;
    expect([s().config?.apiToken, s().isConnected]).toEqual(['tok-live', false]);
  });

  it.each([
    ['403 whose body stalls', () => stalledResponse(403)],
    // a body that never ends cannot be read: the code it began with does not count
    ['403 whose body stalls after a whole code', () => stalledResponse(403, '{"error":{"code":"USER_INACTIVE"}}')],
    ['401 whose body stalls', () => stalledResponse(401)],
    ['500 whose body stalls', () => stalledResponse(500)],
  ] as [string, Handler][])('%s: the status decides within the 10 seconds, with no code', async (name, handler) => {
    vi.useFakeTimers();
    setUp({ session: stored }, { token: 'tok-live', warning: null });
    const { sent } = installFakeFetch(handler);
    let done = false;
    const pending = restoreSession().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(done).toBe(name.startsWith('401') || name.startsWith('500'));
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    await pending;
    // only a 403's body is read; the one given up is let go with its request
    expect(sent[0]!.signal?.aborted).toBe(name.startsWith('403'));
    if (name.startsWith('401')) {
      // The body of a 401 is not needed: the session ends at once.
      expect([s().config, s().signedOutReason]).toEqual([null, 'Your session has ended. Please sign in again.']);
    } else {
      expect([s().config?.apiToken, s().isConnected]).toEqual(['tok-live', false]);
    }
  });

  it.each([
    ['an answer above the size limit', () => hugeResponse(403, 40 * 1_048_576).response],
    ['a redirect', opaqueRedirect],
  ] as [string, Handler][])('%s restores the session offline', async (_name, handler) => {
    setUp({ session: stored }, { token: 'tok-live', warning: null });
    const { sent } = installFakeFetch(handler);
    await restoreSession();
    expect(sent).toHaveLength(1);
    expect([s().config?.apiToken, s().isConnected]).toEqual(['tok-live', false]);
  });
});

describe('restoreSession without both parts', () => {
  it('a token without a stored session is cleared, no error', async () => {
    setUp({ lastLogin }, { token: 'tok-orphan', warning: null });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    await restoreSession();
    expect(sent).toHaveLength(0);
    expect(bridge.names()).toContain('clear_agent_token');
    expect([s().config, s().signedOutReason]).toEqual([null, null]);
  });

  it('a token with a session that has no server address is cleared too', async () => {
    setUp({ session: { ...stored, serverUrl: '' } }, { token: 'tok', warning: null });
    installFakeFetch(() => jsonResponse(200, {}));
    await restoreSession();
    expect(bridge.names()).toContain('clear_agent_token');
    expect(s().config).toBeNull();
  });

  it.each([
    ['with a load warning', 'Secret Service not running',
      'Secure credential storage is unavailable on this computer, so your previous sign-in could not be restored. Please sign in again.'],
    ['without a warning', null, null],
  ])('a session without a token, %s, is kept', async (_name, warning, reason) => {
    setUp({ session: stored }, { token: '', warning });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    await restoreSession();
    expect(sent).toHaveLength(0);
    expect([s().config, s().signedOutReason]).toEqual([null, reason]);
    expect(bridge.settings().session).toEqual(stored);
    expect(bridge.names()).not.toContain('clear_agent_token');
    if (warning) expect(console.error).toHaveBeenCalledWith('[auth] OS keychain unavailable:', warning);
  });

  it('a token load that fails ends the restore quietly', async () => {
    setUp({ session: stored }, { token: 'x', warning: null });
    bridge.failures.load_agent_token = 'join error';
    await expect(restoreSession()).rejects.toBe('join error');
    expect([s().config, s().signedOutReason]).toEqual([null, null]);
  });
});

describe('restoreSession with a stored session of another shape', () => {
  const defaults = {
    tenantSlug: '', userEmail: '', userName: '', agentId: '', tenantId: '',
    screenshotInterval: 300, activitySyncInterval: 60, heartbeatInterval: 30, idleThreshold: 300,
    blurScreenshots: false, screenshotsEnabled: true,
  };
  const server = 'https://agents.example.org';
  // [name, stored value, the configuration restored (null: none, the token is cleared)]
  const shapes: [string, unknown, Record<string, unknown> | null][] = [
    ['an array', [stored], null],
    ['a number', 42, null],
    ['a text', JSON.stringify(stored), null],
    ['null', null, null],
    ['true', true, null],
    ['an empty object', {}, null],
    ['a server address that is a number', { ...stored, serverUrl: 8765 }, null],
    ['a server address that is an object', { ...stored, serverUrl: { href: server } }, null],
    ['only a server address', { serverUrl: server }, { serverUrl: server, ...defaults }],
    ['texts that are numbers, lists and objects',
      { ...stored, userEmail: 7, userName: ['Ana'], tenantSlug: { slug: 'acme' }, agentId: null, tenantId: false },
      { ...stored, userEmail: '', userName: '', tenantSlug: '', agentId: '', tenantId: '' }],
    ['intervals that are texts, null or not finite',
      { ...stored, screenshotInterval: '60', activitySyncInterval: null, heartbeatInterval: 'NaN', idleThreshold: [] },
      { ...stored, screenshotInterval: 300, activitySyncInterval: 60, heartbeatInterval: 30, idleThreshold: 300 }],
    ['an interval of 0 stays 0', { ...stored, activitySyncInterval: 0 }, { ...stored, activitySyncInterval: 0 }],
    ['switches that are texts', { ...stored, blurScreenshots: 'true', screenshotsEnabled: 'false' },
      { ...stored, blurScreenshots: false, screenshotsEnabled: true }],
    ['screenshots off, blurred', { ...stored, blurScreenshots: true, screenshotsEnabled: false },
      { ...stored, blurScreenshots: true, screenshotsEnabled: false }],
  ];

  it.each(shapes)('%s', async (_name, session, restored) => {
    setUp({ session, lastLogin }, { token: 'tok-live', warning: null });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    await expect(restoreSession()).resolves.toBeUndefined();
    if (restored === null) {
      expect(sent).toHaveLength(0);
      expect(bridge.names()).toContain('clear_agent_token');
      expect([s().config, s().signedOutReason]).toEqual([null, null]);
    } else {
      expect(sent).toHaveLength(1);
      expect(s().config).toEqual({ ...restored, apiToken: 'tok-live' });
      expect(s().isConnected).toBe(true);
      expect(bridge.names()).toContain('set_activity_owner');
      expect(bridge.names()).not.toContain('clear_agent_token');
    }
  });
});

describe('signOut', () => {
  it('clears tracking, removes lastLogin, then logs out: session and token gone, no reason', async () => {
    setUp({ session: stored, lastLogin, themeMode: 'dark' }, { token: null, warning: null });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    agentStore.getState().setConfig(sampleConfig());
    agentStore.getState().setTracking(true);
    await signOut();
    await settle();
    await vi.waitFor(() => expect(bridge.saved.get('agent-config.json')).toEqual({ themeMode: 'dark' }));
    expect(s().config).toBeNull();
    expect(s().signedOutReason).toBeNull();
    expect(sent.map((r) => r.url)).toEqual(['https://agents.example.org/api/v1/agent/logout']);
    const order = bridge.calls
      .map((c) => (c.name === 'plugin:store|delete' ? `delete ${String(c.args.key)}` : c.name))
      .filter((n) => !n.startsWith('plugin:'));
    // setConfig names the queue's owner; signOut waits for its first two steps; logout only
    // starts its own
    expect(order.slice(0, 4)).toEqual(['set_activity_owner', 'set_tracking', 'delete lastLogin', 'set_tracking']);
    expect(order.slice(4).sort()).toEqual(['clear_agent_token', 'delete session']);
  });

  it('goes on when the native flag and the settings file fail', async () => {
    setUp({ lastLogin }, { token: null, warning: null });
    bridge.failures.set_tracking = 'poisoned lock: another task failed inside';
    bridge.failures['plugin:store|load'] = 'no data folder';
    installFakeFetch(() => jsonResponse(200, {}));
    agentStore.getState().setConfig(sampleConfig());
    await signOut();
    expect(s().config).toBeNull();
  });
});

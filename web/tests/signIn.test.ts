import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { osFromUserAgent, registerAgent, TOKEN_SESSION_ONLY_WARNING, type SignInRequest } from '../src/session/signIn';
import { agentStore, initialFields } from '../src/state/agentStore';
import { installFakeBridge, type FakeBridge } from '../fake/desk';
import { hugeResponse, installFakeFetch, jsonResponse, opaqueRedirect, stalledResponse, type Handler } from './helpers/fakeFetch';

const SERVER = 'https://agents.example.org';
const credentials: SignInRequest = { serverUrl: SERVER, email: '  ana.lima@example.com ', password: ' pw ' };
const success = (data: Record<string, unknown>) => jsonResponse(200, { data: { token: 'tok-9', agentId: 'agt-9', ...data } });

let bridge: FakeBridge;
beforeEach(() => {
  agentStore.setState(initialFields());
  bridge = installFakeBridge();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function serve(handler: Handler) {
  return installFakeFetch(handler);
}

describe('the register request', () => {
  it('sends the trimmed e-mail, the password as typed, the device and the version, in order', async () => {
    const { sent } = serve(() => success({}));
    await registerAgent({ ...credentials, workspaceSlug: 'acme' });
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe(`${SERVER}/api/v1/agent/register`);
    expect(sent[0]!.headers).toEqual([['Content-Type', 'application/json']]);
    expect(sent[0]!.body).toBe(
      '{"email":"ana.lima@example.com","password":" pw ","hostname":"desk-7","os":"linux","agentVersion":"0.3.0","tenantSlug":"acme"}',
    );
  });

  it('the two-factor request carries neither e-mail, password nor workspace', async () => {
    const { sent } = serve(() => success({}));
    await registerAgent({ ...credentials, workspaceSlug: 'acme', mfa: { mfaToken: 'm-1', mfaCode: '123456' } });
    expect(Object.keys(sent[0]!.json as object)).toEqual(['mfaToken', 'mfaCode', 'hostname', 'os', 'agentVersion']);
  });

  it('falls back to a fixed host name and the user agent when the device cannot be read', async () => {
    bridge.failures.get_device_info = 'no device';
    const { sent } = serve(() => success({}));
    await registerAgent(credentials);
    expect(sent[0]!.json).toMatchObject({ hostname: 'desktop-agent', os: osFromUserAgent(navigator.userAgent) });
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) linux', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (X11; LINUX x86_64)', 'linux'],
    ['Mozilla/5.0 (PlayStation)', 'unknown'],
  ])('osFromUserAgent(%j) is %j', (ua, os) => {
    expect(osFromUserAgent(ua)).toBe(os);
  });
});

describe('failed answers, decided in order', () => {
  const workspaces = [{ name: 'Acme', slug: 'acme' }, { name: 'Globex', slug: 'globex' }];
  it.each([
    ['409 with a list', 409, { error: { code: 'WORKSPACE_CHOICE' }, workspaces }, { kind: 'workspaces', workspaces }],
    ['409 without a list', 409, { error: { code: 'WORKSPACE_CHOICE', message: 'Pick one' } },
      { kind: 'failed', message: 'Pick one', openServerField: false }],
    ['409 without a list or message', 409, { error: { code: 'WORKSPACE_CHOICE' } },
      { kind: 'failed', message: 'Invalid email or password', openServerField: false }],
    ['409 with the code only at the top', 409, { code: 'WORKSPACE_CHOICE', workspaces },
      { kind: 'failed', message: 'Invalid email or password', openServerField: false }],
    ['401 MFA_REQUIRED', 401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' }, { kind: 'mfa', mfaToken: 'm-1' }],
    ['401 MFA_REQUIRED without a token', 401, { error: { code: 'MFA_REQUIRED', message: 'Need code' } },
      { kind: 'failed', message: 'Need code', openServerField: false }],
    ['403 MFA_REQUIRED', 403, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' },
      { kind: 'failed', message: 'Invalid email or password', openServerField: false }],
    ['401 MFA_EXPIRED', 401, { error: { code: 'MFA_EXPIRED', message: 'x' } },
      { kind: 'mfa-expired', message: 'Your sign-in has expired. Please sign in again.' }],
    ['500 MFA_EXPIRED', 500, { error: { code: 'MFA_EXPIRED' } },
      { kind: 'mfa-expired', message: 'Your sign-in has expired. Please sign in again.' }],
    ['401 text error', 401, { error: 'Wrong password' }, { kind: 'failed', message: 'Wrong password', openServerField: false }],
    ['502 not JSON', 502, '<html>Bad gateway</html>',
      { kind: 'failed', message: 'Invalid email or password', openServerField: false }],
  ])('%s', async (_name, status, body, outcome) => {
    serve(() => jsonResponse(status, body));
    expect(await registerAgent(credentials)).toEqual(outcome);
    expect(bridge.names()).not.toContain('save_agent_token');
    expect(agentStore.getState().config).toBeNull();
  });
});

describe('successful answers', () => {
  it.each([
    ['no data', {}],
    ['no token', { data: { agentId: 'a' } }],
    ['empty agent id', { data: { token: 't', agentId: '' } }],
    ['not JSON', 'OK'],
  ])('%s: unexpected response, nothing stored', async (_name, body) => {
    serve(() => jsonResponse(200, body));
    expect(await registerAgent(credentials)).toEqual({
      kind: 'failed',
      message: 'The server sent an unexpected response. Check the server address and try again.',
      openServerField: false,
    });
    expect(bridge.settings()).toEqual({});
    expect(bridge.names().filter((n) => !n.startsWith('plugin:'))).toEqual(['get_device_info']);
  });

  it('without settings gives the defaults 300/60/30/300, no blurring and screenshots on', async () => {
    serve(() => success({ config: undefined }));
    await registerAgent(credentials);
    expect(agentStore.getState().config).toEqual({
      serverUrl: SERVER, tenantSlug: '', userEmail: 'ana.lima@example.com', userName: 'ana.lima',
      apiToken: 'tok-9', agentId: 'agt-9', tenantId: '', screenshotInterval: 300, activitySyncInterval: 60,
      heartbeatInterval: 30, idleThreshold: 300, blurScreenshots: false, screenshotsEnabled: true,
    });
  });

  it.each([
    [{ screenshotsEnabled: null }, true],
    [{}, true],
    [{ screenshotsEnabled: false }, false],
  ])('screenshotsEnabled in %j gives %s', async (settings, enabled) => {
    serve(() => success({ config: settings }));
    await registerAgent(credentials);
    expect(agentStore.getState().config?.screenshotsEnabled).toBe(enabled);
  });

  it('takes the server values, 0 included, and the server identity over the typed one', async () => {
    serve(() =>
      success({
        tenantSlug: 'acme', userEmail: 'ana@acme.example', userName: 'Ana Lima', tenantId: 't-1',
        config: { screenshotIntervalSeconds: 0, activitySyncIntervalSeconds: 15, heartbeatIntervalSeconds: null,
          idleThresholdSeconds: 120, blurScreenshots: true },
        breakSchedule: [{ name: 'Lunch', enabled: true, startTime: '12:00', endTime: '12:30' }],
      }),
    );
    await registerAgent(credentials);
    const state = agentStore.getState();
    expect(state.config).toMatchObject({
      tenantSlug: 'acme', userEmail: 'ana@acme.example', userName: 'Ana Lima', tenantId: 't-1',
      screenshotInterval: 0, activitySyncInterval: 15, heartbeatInterval: 30, idleThreshold: 120, blurScreenshots: true,
    });
    expect(state.breakSchedule).toEqual([{ name: 'Lunch', enabled: true, startTime: '12:00', endTime: '12:30' }]);
  });

  it('an e-mail starting with "@" leaves the user name empty', async () => {
    serve(() => success({}));
    await registerAgent({ ...credentials, email: '@example.com' });
    expect(agentStore.getState().config?.userName).toBe('');
  });

  it('stores lastLogin, then the token, then the session without the token, and signs in', async () => {
    agentStore.setState({ signedOutReason: 'Your session has ended. Please sign in again.' });
    serve(() => success({ tenantId: 't-1' }));
    expect((await registerAgent(credentials)).kind).toBe('signed-in');
    const steps = bridge.calls
      .filter((c) => c.name === 'save_agent_token' || c.name === 'plugin:store|set')
      .map((c) => (c.name === 'save_agent_token' ? `token ${String(c.args.token)}` : `set ${String(c.args.key)}`));
    expect(steps).toEqual(['set lastLogin', 'token tok-9', 'set session']);
    const saved = bridge.saved.get('agent-config.json')!;
    expect(saved.lastLogin).toEqual({ email: 'ana.lima@example.com', serverUrl: SERVER });
    expect(saved.session).not.toHaveProperty('apiToken');
    expect(Object.keys(saved.session as object)).toEqual([
      'serverUrl', 'tenantSlug', 'userEmail', 'userName', 'agentId', 'tenantId', 'screenshotInterval',
      'activitySyncInterval', 'heartbeatInterval', 'idleThreshold', 'blurScreenshots', 'screenshotsEnabled',
    ]);
    const state = agentStore.getState();
    expect([state.isConnected, state.signedOutReason, state.tokenStorageWarning]).toEqual([true, null, null]);
  });

  it.each([
    ['persisted false', { persisted: false, warning: 'no secret service' }, null,
      ['[auth] OS keychain unavailable, session-only sign-in:', 'no secret service']],
    ['the command failing', null, 'vault error', ['[auth] Could not store the agent token:', 'vault error']],
  ])('%s still completes with the session-only warning', async (_name, answer, failure, logged) => {
    if (answer) bridge.answers.save_agent_token = answer;
    if (failure) bridge.failures.save_agent_token = failure;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    serve(() => success({}));
    expect((await registerAgent(credentials)).kind).toBe('signed-in');
    expect(agentStore.getState().tokenStorageWarning).toBe(TOKEN_SESSION_ONLY_WARNING);
    expect(errors).toHaveBeenCalledWith(...logged);
    expect(bridge.saved.get('agent-config.json')?.session).toBeDefined();
  });

  it('a settings file that cannot be written does not stop the sign-in', async () => {
    bridge.failures['plugin:store|load'] = 'disk full';
    serve(() => success({}));
    expect((await registerAgent(credentials)).kind).toBe('signed-in');
    expect(agentStore.getState().config?.apiToken).toBe('tok-9');
  });
});

describe('no answer', () => {
  it('a network failure gives the unreachable text and opens the server field', async () => {
    serve(() => {
      throw new TypeError('Failed to fetch');
    });
    expect(await registerAgent(credentials)).toEqual({
      kind: 'failed',
      message: `Cannot reach ${SERVER}. Check your internet connection and the server address.`,
      openServerField: true,
    });
  });

  it('a server that never answers fails after 20 seconds with the time-out text', async () => {
    vi.useFakeTimers();
    serve(() => 'hang');
    const pending = registerAgent(credentials);
    let done = false;
    void pending.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(19_999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toEqual({
      kind: 'failed',
      message: `The server at ${SERVER} did not respond in time. Check your connection and try again.`,
      openServerField: true,
    });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('the 20 seconds also cover reading the answer', async () => {
    vi.useFakeTimers();
    serve((req) => {
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new TextEncoder().encode('{"data":'));
          req.signal?.addEventListener('abort', () =>
            controller.error(new DOMException('The operation was aborted.', 'AbortError')),
          );
        },
      });
      return new Response(body, { status: 200 });
    });
    const pending = registerAgent(credentials);
    await vi.advanceTimersByTimeAsync(20_000);
    expect((await pending).kind).toBe('failed');
    expect(((await pending) as { message: string }).message).toContain('did not respond in time');
  });

  it.each([
    ['a failed answer', 401],
    ['a successful answer', 200],
  ])('the 20 seconds cover the body of %s that stalls, even when nothing else ends it', async (_name, status) => {
    vi.useFakeTimers();
    serve(() => stalledResponse(status));
    const pending = registerAgent(credentials);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await pending).toMatchObject({ kind: 'failed', message: expect.stringContaining('did not respond in time') });
    expect(agentStore.getState().config).toBeNull();
  });

  it.each([
    [401, 'Invalid email or password'],
    [409, 'Invalid email or password'],
    [200, 'The server sent an unexpected response. Check the server address and try again.'],
  ])('a %i whose 2 MiB body is not read whole reads as an empty body: %s', async (status, message) => {
    const huge = hugeResponse(status, 2 * 1_048_576);
    serve(() => huge.response);
    expect(await registerAgent(credentials)).toEqual({ kind: 'failed', message, openServerField: false });
    expect(huge.pulled()).toBeLessThan(2 * 1_048_576);
    expect(agentStore.getState().config).toBeNull();
  });

  it('a redirect is not followed: the credentials go to the server given only, and the sign-in fails', async () => {
    const { sent, fetchMock } = serve(() => opaqueRedirect());
    expect(await registerAgent(credentials)).toEqual({
      kind: 'failed', message: 'Invalid email or password', openServerField: false,
    });
    expect(sent.map((r) => r.url)).toEqual([`${SERVER}/api/v1/agent/register`]);
    expect(fetchMock.mock.calls[0]![1]).toMatchObject({ redirect: 'manual' });
    expect(agentStore.getState().config).toBeNull();
  });
});

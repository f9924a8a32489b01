import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  authHeaders,
  errorMessageOf,
  fetchWithTimeout,
  normalizeServerUrl,
  readErrorCode,
} from '../src/server/connection';
import { handleForbidden } from '../src/server/forbidden';
import { agentStore, initialFields } from '../src/state/agentStore';
import { uploadControl } from '../src/sync/uploadControl';
import { sampleConfig } from './helpers/config';
import { installFakeBridge } from './helpers/fakeBridge';
import { installFakeFetch, jsonResponse } from './helpers/fakeFetch';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('normalizeServerUrl', () => {
  it.each([
    ['  agents.example.org/  ', 'https://agents.example.org'],
    ['HTTPS://Agents.Example.ORG/base//', 'https://agents.example.org/base'],
    ['agents.example.org:8443', 'https://agents.example.org:8443'],
    ['http://127.0.0.1:8765/api/', 'http://127.0.0.1:8765/api'],
    ['https://agents.example.org:443', 'https://agents.example.org'],
    ['http://agents.example.org:80/x', 'http://agents.example.org/x'],
    ['https://user:pw@agents.example.org/p?q=1#frag', 'https://agents.example.org/p'],
    ['bücher.example', 'https://xn--bcher-kva.example'],
    ['localhost:3000', 'https://localhost:3000'],
  ])('%j gives %j', (typed, expected) => {
    expect(normalizeServerUrl(typed)).toBe(expected);
  });

  it.each([[''], ['   '], ['///'], ['https://'], ['HTTP:///'], ['agents example.org'], ['https://exa mple.org'], ['http://[::1']])(
    '%j gives nothing',
    (typed) => {
      expect(normalizeServerUrl(typed)).toBeNull();
    },
  );
});

describe('error answers', () => {
  it.each([
    [{ error: 'Account locked' }, 'Account locked'],
    [{ error: { code: 'X', message: 'Inner message' }, message: 'Outer' }, 'Inner message'],
    [{ error: { code: 'X' }, message: 'Outer' }, 'Outer'],
    [{}, 'Invalid email or password'],
    [undefined, 'Invalid email or password'],
    [['not', 'an', 'object'], 'Invalid email or password'],
  ])('message of %j is %j', (body, expected) => {
    expect(errorMessageOf(body)).toBe(expected);
  });

  it.each([
    ['{"error":{"code":"USER_INACTIVE"},"code":"OTHER"}', 'USER_INACTIVE'],
    ['{"error":"text","code":"TENANT_INACTIVE"}', 'TENANT_INACTIVE'],
    ['{"error":{"message":"m"}}', null],
    ['<html>bad gateway</html>', null],
    ['', null],
  ])('code of %s is %j', async (body, expected) => {
    expect(await readErrorCode(new Response(body, { status: 403 }))).toBe(expected);
  });
});

describe('authenticated calls', () => {
  it('carry the three headers in order, the tenant id even when empty', () => {
    expect(Object.entries(authHeaders({ tenantId: '', apiToken: 't' }))).toEqual([
      ['Content-Type', 'application/json'],
      ['x-tenant-id', ''],
      ['Authorization', 'Bearer t'],
    ]);
  });

  it('fetchWithTimeout aborts after 30 seconds by default and clears its timer once answered', async () => {
    vi.useFakeTimers();
    installFakeFetch((req) => (req.url.endsWith('/slow') ? 'hang' : jsonResponse(200, {})));
    const slow = fetchWithTimeout('https://s.example/slow', { method: 'POST' });
    const outcome = slow.then(() => 'answered', (e: DOMException) => e.name);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('AbortError');

    const quick = await fetchWithTimeout('https://s.example/quick', {}, 5_000);
    expect(quick.status).toBe(200);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('handleForbidden', () => {
  beforeEach(() => {
    agentStore.setState(initialFields());
    installFakeBridge();
    installFakeFetch(() => jsonResponse(200, {}));
  });

  it.each([
    ['USER_INACTIVE', 'activity', true, 'Your account is no longer active. Tracking has stopped.'],
    ['TENANT_INACTIVE', 'screenshots', true, 'Your workspace is not active. Tracking has stopped.'],
    ['MODULE_DISABLED', 'activity', true, 'Activity tracking is not enabled for your workspace. Tracking has stopped.'],
    ['MODULE_DISABLED', 'screenshots', true, null],
    ['SOMETHING_ELSE', 'activity', false, null],
    [null, 'screenshots', false, null],
  ] as const)('code %s on %s uploads: handled %s, reason %j', async (code, kind, handled, reason) => {
    agentStore.getState().setConfig(sampleConfig());
    uploadControl.uploadLoopActive = true;
    uploadControl.screenshotTimer = setInterval(() => {}, 1_000_000);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const body = code ? { error: { code } } : '';
    expect(await handleForbidden(jsonResponse(403, body), kind)).toBe(handled);
    const ended = reason !== null;
    expect(agentStore.getState().signedOutReason).toBe(reason);
    expect(agentStore.getState().config === null).toBe(ended);
    expect(uploadControl.uploadLoopActive).toBe(!ended);
    const screenshotsStopped = ended || (code === 'MODULE_DISABLED' && kind === 'screenshots');
    expect(uploadControl.screenshotTimer === null).toBe(screenshotsStopped);
    expect(warn.mock.calls.length > 0).toBe(code === 'MODULE_DISABLED' && kind === 'screenshots');
    if (uploadControl.screenshotTimer) clearInterval(uploadControl.screenshotTimer);
    uploadControl.screenshotTimer = null;
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  authHeaders,
  errorMessageOf,
  fetchWithTimeout,
  MAX_ANSWER_BYTES,
  normalizeServerUrl,
  readErrorCode,
} from '../src/server/connection';
import { handleForbidden } from '../src/server/forbidden';
import { agentStore, initialFields } from '../src/state/agentStore';
import { uploadControl } from '../src/sync/uploadControl';
import { sampleConfig } from './helpers/config';
import { installFakeBridge } from '../fake/desk';
import {
  hugeResponse,
  installFakeFetch,
  jsonResponse,
  opaqueRedirect,
  stalledResponse,
} from './helpers/fakeFetch';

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
    expect(readErrorCode({ status: 403, ok: false, body })).toBe(expected);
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

describe('reading an answer', () => {
  const outcomeOf = (call: Promise<unknown>) =>
    call.then(
      (answer) => answer,
      (e: Error) => e.name,
    );

  it('a body that stalls past the time limit reads as the empty text: the status stands, the request is let go', async () => {
    vi.useFakeTimers();
    const { sent } = installFakeFetch(() => stalledResponse(503));
    const outcome = outcomeOf(fetchWithTimeout('https://s.example/x', { method: 'POST' }, 10_000));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(sent[0]!.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual({ status: 503, ok: false, body: '' });
    expect(sent[0]!.signal?.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a body that fails while it is read reads as the empty text', async () => {
    installFakeFetch(() => {
      const body = new ReadableStream<Uint8Array>({
        start(c) {
          c.enqueue(new TextEncoder().encode('{"error":'));
          c.error(new TypeError('connection reset'));
        },
      });
      return new Response(body, { status: 422 });
    });
    expect(await fetchWithTimeout('https://s.example/x', {})).toEqual({ status: 422, ok: false, body: '' });
  });

  it('the caller\'s own signal fails the call, also while the body is read', async () => {
    installFakeFetch(() => stalledResponse(200));
    const outer = new AbortController();
    const outcome = outcomeOf(fetchWithTimeout('https://s.example/x', {}, null, { signal: outer.signal }));
    await new Promise((r) => setTimeout(r, 5));
    outer.abort();
    expect(await outcome).toBe('AbortError');
  });

  it.each([
    ['streamed without a length', false],
    ['with its length declared', true],
  ])('an answer above the size limit, %s, reads as the empty text without being read whole', async (_name, declare) => {
    const huge = hugeResponse(400, 40 * 1_048_576, declare);
    const { sent } = installFakeFetch(() => huge.response);
    expect(await fetchWithTimeout('https://s.example/x', {})).toEqual({ status: 400, ok: false, body: '' });
    expect(huge.pulled()).toBeLessThanOrEqual(declare ? 65_536 : MAX_ANSWER_BYTES + 2 * 65_536);
    expect(sent[0]!.signal?.aborted).toBe(true);
  });

  it('an answer of exactly the limit is read, multi-byte characters split across chunks included', async () => {
    installFakeFetch(() => {
      const bytes = new TextEncoder().encode('"' + 'é'.repeat((MAX_ANSWER_BYTES - 2) / 2) + '"');
      const body = new ReadableStream<Uint8Array>({
        start(c) {
          c.enqueue(bytes.subarray(0, 1_000)); // ends inside a two-byte character
          c.enqueue(bytes.subarray(1_000));
          c.close();
        },
      });
      return new Response(body, { status: 422 });
    });
    const answer = await fetchWithTimeout('https://s.example/x', {});
    expect(answer.body).toHaveLength(MAX_ANSWER_BYTES / 2 + 1);
    expect(answer.body.slice(498, 502)).toBe('éééé');
    expect(answer.body.slice(1, 4)).toBe('ééé');
    expect([answer.status, answer.ok]).toEqual([422, false]);
  });

  it.each([
    ['the opaque redirect of the web view', opaqueRedirect, 0],
    ['a 307 given as it is', () => new Response('{"data":{"token":"t"}}', { status: 307, headers: { Location: 'http://127.0.0.2:9/' } }), 307],
    ['a 302', () => new Response(null, { status: 302, headers: { Location: '/elsewhere' } }), 302],
  ])('no redirect is followed: %s is a failed status with no body', async (_name, answer, status) => {
    const { fetchMock } = installFakeFetch(answer);
    expect(await fetchWithTimeout('https://s.example/x', { method: 'POST', body: '{}' })).toEqual({
      status, ok: false, body: '',
    });
    expect(fetchMock.mock.calls[0]![1]).toMatchObject({ method: 'POST', body: '{}', redirect: 'manual' });
  });

  it('a body the caller does not read is dropped unread', async () => {
    const huge = hugeResponse(200, 40 * 1_048_576);
    installFakeFetch(() => huge.response);
    const answer = await fetchWithTimeout('https://s.example/x', {}, 5_000, { readBody: () => false });
    expect(answer).toEqual({ status: 200, ok: true, body: '' });
    expect(huge.pulled()).toBeLessThanOrEqual(2 * 65_536);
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
    const answer = { status: 403, ok: false, body: code ? JSON.stringify(body) : '' };
    expect(handleForbidden(answer, kind, agentStore.getState().config!)).toBe(handled);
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

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentStore, initialFields } from '../src/state/agentStore';
import { cutUtf16 } from '../src/sync/syncBatch';
import { uploadControl } from '../src/sync/uploadControl';
import {
  currentAgentStatus,
  sendOfflineNotice,
  startUploadLoop,
  stopUploadTimers,
  uploadActivityBatch,
} from '../src/sync/uploadLoop';
import { sampleConfig } from './helpers/config';
import { installFakeDesk, sampleEvent, type AnswerFunction, type FakeDesk } from '../fake/desk';
import { activityOwner } from '../src/state/agentStore';
import {
  hugeResponse,
  installFakeFetch,
  jsonResponse,
  opaqueRedirect,
  settle,
  stalledResponse,
  type Handler,
  type SentRequest,
} from './helpers/fakeFetch';

const s = () => agentStore.getState();
let desk: FakeDesk;

beforeEach(() => {
  agentStore.setState(initialFields());
  uploadControl.uploadLoopActive = false;
  uploadControl.uploadInFlight = false;
  desk = installFakeDesk();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  stopUploadTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function signedInTracking(overrides = {}) {
  s().setConfig(sampleConfig(overrides));
  s().setTracking(true);
}

const syncs = (sent: SentRequest[]) => sent.filter((r) => r.url.endsWith('/api/v1/agent/sync'));

describe('upload interval', () => {
  it.each([
    ['defaults 30 and 60', {}, 30_000],
    ['heartbeat 90, sync 45', { heartbeatInterval: 90, activitySyncInterval: 45 }, 45_000],
    ['missing values fall back to 30 and 60', { heartbeatInterval: undefined, activitySyncInterval: undefined }, 30_000],
  ])('%s: one batch at once, then one per %#', async (_name, overrides, period) => {
    vi.useFakeTimers();
    signedInTracking({ ...overrides, screenshotsEnabled: false });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    startUploadLoop();
    await vi.advanceTimersByTimeAsync(0);
    expect(syncs(sent)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(period - 1);
    expect(syncs(sent)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(syncs(sent)).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(period);
    expect(syncs(sent)).toHaveLength(3);
  });

  it.each([
    // value, uploads in the first 60 s (one at once, then one per period), screenshots
    ['0', 0, 13, 6],
    ['-5', -5, 13, 6],
    ['1e12', 1e12, 1, 0],
    ['NaN', Number.NaN, 3, 0],
    ['a text', '7', 3, 0],
    ['null', null, 3, 0],
  ])('a server interval of %s keeps the request rate bounded', async (_name, value, uploads, shots) => {
    vi.useFakeTimers();
    signedInTracking({ heartbeatInterval: value, activitySyncInterval: value, screenshotInterval: value });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    startUploadLoop();
    for (let t = 0; t < 60; t += 1) await vi.advanceTimersByTimeAsync(1_000);
    expect(syncs(sent)).toHaveLength(uploads);
    expect(desk.bridge.calls.filter((c) => c.name === 'capture_screenshot')).toHaveLength(shots);
  });

  it('a tick during a run under way is skipped, not made up', async () => {
    vi.useFakeTimers();
    signedInTracking({ screenshotsEnabled: false });
    let answer: (r: Response) => void = () => {};
    const { sent } = installFakeFetch(() =>
      syncs(sent).length === 1 ? new Promise<Response>((r) => (answer = r)) : jsonResponse(200, {}),
    );
    startUploadLoop();
    await vi.advanceTimersByTimeAsync(31_000); // the tick at 30 s comes while the first batch waits
    expect(syncs(sent)).toHaveLength(1);
    answer(jsonResponse(200, {}));
    await vi.advanceTimersByTimeAsync(28_999);
    expect(syncs(sent)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1); // the next comes at the interval
    expect(syncs(sent)).toHaveLength(2);
  });
});

describe('the batch', () => {
  it('carries drained events as SyncEvents in order, with the run counts and headers', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-02T09:00:30.123Z') });
    signedInTracking();
    desk.stats = { keyboardEvents: 42, mouseClicks: 3, mouseMovements: 40 };
    desk.queue.push(
      sampleEvent({ url: 'https://docs.example.org/a', event_type: 'url_visit' }),
      sampleEvent({ event_type: '', app_name: '', window_title: '', url: '', duration_seconds: null }),
      sampleEvent({ window_title: 'T'.repeat(600), url: 'u'.repeat(2_500) }),
    );
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);

    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe('https://agents.example.org/api/v1/agent/sync');
    expect(sent[0]!.headers).toEqual([
      ['Content-Type', 'application/json'], ['x-tenant-id', 't-acme'], ['Authorization', 'Bearer tok-1'],
    ]);
    const counts = '"keyboardEvents":42,"mouseEvents":43';
    expect(sent[0]!.body).toBe(
      '{"agentId":"agt-1","status":"online","events":[' +
        `{"type":"url_visit","appName":"Editor","windowTitle":"notes.txt - Editor","url":"https://docs.example.org/a","durationSeconds":10,"startedAt":"2026-03-02T09:00:00.000Z",${counts}},` +
        `{"type":"active","durationSeconds":0,"startedAt":"2026-03-02T09:00:00.000Z",${counts}},` +
        `{"type":"app_usage","appName":"Editor","windowTitle":"${'T'.repeat(500)}","url":"${'u'.repeat(2_000)}","durationSeconds":10,"startedAt":"2026-03-02T09:00:00.000Z",${counts}}` +
        '],"batchTimestamp":"2026-03-02T09:00:30.123Z"}',
    );
    expect(desk.queue).toEqual([]);
    expect(s().pendingActivities).toBe(0);
  });

  it('an empty queue still sends a batch with the status', async () => {
    signedInTracking();
    s().setIdle(true);
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(sent[0]!.json).toMatchObject({ status: 'idle', events: [] });
  });

  it('a run anomaly goes on events without metadata of their own and is kept', async () => {
    signedInTracking();
    desk.report = { repetitive_input: false, no_app_switch: true, mouse_no_clicks: false, details: ['same app'] };
    desk.queue.push(sampleEvent(), sampleEvent({ metadata: { anomaly: 'own' } }), sampleEvent());
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    const events = (sent[0]!.json as { events: { metadata?: unknown }[] }).events;
    expect(events.map((e) => e.metadata)).toEqual([
      { anomaly: desk.report }, { anomaly: 'own' }, { anomaly: desk.report },
    ]);
    expect(s().anomalyAlerts).toEqual(['same app']);
  });

  it('failed native calls give an empty batch with counts of 0 and no anomaly object', async () => {
    signedInTracking();
    desk.queue.push(sampleEvent());
    desk.bridge.failures.drain_activities = 'poisoned lock';
    desk.bridge.failures.get_input_stats = 'poisoned lock';
    desk.bridge.failures.check_anomalies = 'poisoned lock';
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(sent[0]!.json).toMatchObject({ status: 'online', events: [] });
    expect(desk.queue).toHaveLength(1);
  });

  it('a quiet report leaves metadata out and is not stored', async () => {
    signedInTracking();
    desk.queue.push(sampleEvent());
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect((sent[0]!.json as { events: object[] }).events[0]).not.toHaveProperty('metadata');
    expect(s().anomalyReport).toBeNull();
  });

  it('a cut never splits a surrogate pair', () => {
    const title = 'a'.repeat(499) + '😀' + 'b';
    expect(cutUtf16(title, 500)).toBe('a'.repeat(499));
    expect(cutUtf16('a'.repeat(498) + '😀b', 500)).toBe('a'.repeat(498) + '😀');
  });
});

describe('currentAgentStatus', () => {
  it.each([
    [{ isTracking: true, isPaused: false, isIdle: false }, 'online'],
    [{ isTracking: true, isPaused: false, isIdle: true }, 'idle'],
    [{ isTracking: true, isPaused: true, isIdle: true }, 'break'],
    [{ isTracking: false, isPaused: false, isIdle: true }, 'offline'],
  ])('%o is %s', (fields, status) => {
    agentStore.setState(fields);
    expect(currentAgentStatus()).toBe(status);
  });
});

describe('answers', () => {
  type Outcome = 'delivered' | 'requeued' | 'dropped';
  const cases: [string, Handler, Outcome, boolean | null, string | null, unknown[] | null][] = [
    ['200', () => jsonResponse(200, {}), 'delivered', true, null, null],
    ['204', () => new Response(null, { status: 204 }), 'delivered', true, null, null],
    ['401', () => jsonResponse(401, {}), 'requeued', null,
      'Your session has ended. Sign in again to resume tracking.', null],
    ['403 USER_INACTIVE', () => jsonResponse(403, { error: { code: 'USER_INACTIVE' } }), 'dropped', null,
      'Your account is no longer active. Tracking has stopped.', null],
    ['403 TENANT_INACTIVE', () => jsonResponse(403, { code: 'TENANT_INACTIVE' }), 'dropped', null,
      'Your workspace is not active. Tracking has stopped.', null],
    ['403 MODULE_DISABLED', () => jsonResponse(403, { error: { code: 'MODULE_DISABLED' } }), 'dropped', null,
      'Activity tracking is not enabled for your workspace. Tracking has stopped.', null],
    ['403 unknown code', () => jsonResponse(403, { error: { code: 'NOPE' } }), 'requeued', false, null,
      ['[sync] Server returned', 403, '']],
    ['403 without a body', () => new Response('', { status: 403 }), 'requeued', false, null,
      ['[sync] Server returned', 403, '']],
    ['400', () => jsonResponse(400, 'bad batch'), 'dropped', true, null,
      ['[sync] Batch rejected, dropping', 2, 'events:', 400, 'bad batch']],
    ['413', () => jsonResponse(413, 'too big'), 'dropped', true, null,
      ['[sync] Batch rejected, dropping', 2, 'events:', 413, 'too big']],
    ['422', () => jsonResponse(422, ''), 'dropped', true, null,
      ['[sync] Batch rejected, dropping', 2, 'events:', 422, '']],
    ['500', () => jsonResponse(500, 'boom'), 'requeued', false, null, ['[sync] Server returned', 500, 'boom']],
    ['503', () => jsonResponse(503, ''), 'requeued', false, null, ['[sync] Server returned', 503, '']],
    ['no answer', () => { throw new TypeError('Failed to fetch'); }, 'requeued', false, null,
      ['[sync] Network error:', new TypeError('Failed to fetch')]],
  ];

  it.each(cases)('%s', async (_name, handler, outcome, connected, reason, line) => {
    signedInTracking();
    s().setConnected(!connected);
    const old = [sampleEvent({ window_title: 'first' }), sampleEvent({ window_title: 'second' })];
    desk.queue.push(...structuredClone(old));
    const during = sampleEvent({ window_title: 'queued during the call' });
    installFakeFetch((req) => {
      if (!req.url.endsWith('/sync')) return jsonResponse(200, {}); // the sign-out after a session end
      desk.queue.push(structuredClone(during)); // the poll goes on while the batch is out
      return handler(req);
    });
    uploadControl.uploadLoopActive = true;
    const callsBefore = desk.bridge.calls.length;
    await uploadActivityBatch(s().config!);
    await settle();

    const expected = { delivered: [during], dropped: [during], requeued: [during, ...old] }[outcome];
    expect(desk.queue).toEqual(expected);
    expect(uploadControl.uploadInFlight).toBe(false);
    const after = desk.bridge.calls.slice(callsBefore).map((c) => c.name);
    if (reason !== null) {
      expect(s().config).toBeNull();
      expect(s().signedOutReason).toBe(reason);
      expect(uploadControl.uploadLoopActive).toBe(false);
      expect(after).not.toContain('pending_activity_count');
    } else {
      expect(s().config).not.toBeNull();
      expect(s().isConnected).toBe(connected);
      expect(after).toContain('pending_activity_count');
      expect(s().pendingActivities).toBe(expected.length);
    }
    // The batch is settled once, after the answer and after every event went back.
    const settles = after.filter((name) => name === 'settle_activities');
    expect(settles).toHaveLength(1);
    expect(after.lastIndexOf('push_activity')).toBeLessThan(after.indexOf('settle_activities'));
    if (outcome === 'delivered') expect(s().lastSyncAt).not.toBeNull();
    else expect(s().lastSyncAt).toBeNull();
    if (line) expect(console.error).toHaveBeenCalledWith(...line);
    else expect(console.error).not.toHaveBeenCalled();
  });

  it('401: the events go back before the session ends', async () => {
    signedInTracking();
    desk.queue.push(sampleEvent());
    let configAtPush: unknown = 'unset';
    const push = desk.bridge.answers.push_activity as AnswerFunction<'push_activity'>;
    desk.bridge.answers.push_activity = (args) => {
      configAtPush = s().config;
      return push(args);
    };
    installFakeFetch(() => jsonResponse(401, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(configAtPush).not.toBeNull();
    expect(s().config).toBeNull();
    expect(desk.queue).toHaveLength(1);
  });

  it('nothing settles the batch before the server answered, and no newer batch is settled', async () => {
    vi.useFakeTimers();
    signedInTracking({ screenshotsEnabled: false });
    desk.queue.push(sampleEvent());
    let answer: (r: Response) => void = () => {};
    installFakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    uploadControl.uploadLoopActive = true;
    const run = uploadActivityBatch(s().config!);
    await vi.advanceTimersByTimeAsync(10_000);
    const names = () => desk.bridge.calls.map((c) => c.name);
    expect(names()).toContain('drain_activities');
    expect(names()).not.toContain('settle_activities');
    // The settle is slow to answer: a tick meanwhile must not drain a batch it could reach.
    let settled: (v: null) => void = () => {};
    desk.bridge.answers.settle_activities = () => new Promise((resolve) => (settled = resolve));
    answer(jsonResponse(200, {}));
    await vi.advanceTimersByTimeAsync(0);
    expect(names().filter((n) => n === 'settle_activities')).toHaveLength(1);
    await uploadActivityBatch(s().config!);
    expect(names().filter((n) => n === 'drain_activities')).toHaveLength(1);
    settled(null);
    await run;
    void uploadActivityBatch(s().config!);
    await vi.advanceTimersByTimeAsync(0);
    expect(names().filter((n) => n === 'drain_activities')).toHaveLength(2);
  });

  it('an empty batch needs no settling', async () => {
    signedInTracking();
    installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(desk.bridge.calls.map((c) => c.name)).not.toContain('settle_activities');
  });

  it('a silent server is given up after 30 s and the events go back', async () => {
    vi.useFakeTimers();
    signedInTracking();
    desk.queue.push(sampleEvent());
    const { sent } = installFakeFetch(() => 'hang');
    uploadControl.uploadLoopActive = true;
    const run = uploadActivityBatch(s().config!);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(desk.queue).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(sent[0]!.signal?.aborted).toBe(true);
    expect(desk.queue).toHaveLength(1);
    expect(s().isConnected).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[sync] Network error:', expect.anything());
  });

  it('a failed push skips that event and hands back the rest', async () => {
    signedInTracking();
    desk.queue.push(sampleEvent({ window_title: 'a' }), sampleEvent({ window_title: 'b' }));
    let pushes = 0;
    const push = desk.bridge.answers.push_activity as AnswerFunction<'push_activity'>;
    desk.bridge.answers.push_activity = (args) => {
      if (++pushes === 1) throw 'queue busy';
      return push(args);
    };
    installFakeFetch(() => jsonResponse(503, ''));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(desk.queue.map((e) => e.window_title)).toEqual(['b']);
  });

  it('the status is read when the batch is built: a pause during the native calls sends "break"', async () => {
    signedInTracking();
    const drain = desk.bridge.answers.drain_activities as AnswerFunction<'drain_activities'>;
    desk.bridge.answers.drain_activities = (args) => {
      s().setPaused(true);
      return drain(args);
    };
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(sent[0]!.json).toMatchObject({ status: 'break' });
  });
});

describe('answers that stall, overflow or redirect', () => {
  // [status, the batch's fate, the console line's text] once the body is given up
  const unreadable: [number, 'dropped' | 'requeued', unknown[]][] = [
    [400, 'dropped', ['[sync] Batch rejected, dropping', 1, 'events:']],
    [413, 'dropped', ['[sync] Batch rejected, dropping', 1, 'events:']],
    [422, 'dropped', ['[sync] Batch rejected, dropping', 1, 'events:']],
    [403, 'requeued', ['[sync] Server returned']],
    [503, 'requeued', ['[sync] Server returned']],
  ];

  it.each(unreadable)('%i whose body stalls: at 30 s the status decides with an empty body (%s)', async (status, fate, line) => {
    vi.useFakeTimers();
    signedInTracking({ heartbeatInterval: 60, activitySyncInterval: 60, screenshotsEnabled: false });
    s().setConnected(fate === 'requeued');
    desk.queue.push(sampleEvent());
    const { sent } = installFakeFetch(() => (syncs(sent).length === 1 ? stalledResponse(status) : jsonResponse(200, {})));
    startUploadLoop();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(uploadControl.uploadInFlight).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(uploadControl.uploadInFlight).toBe(false);
    expect(sent[0]!.signal?.aborted).toBe(true);
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith(...line, status, '');
    expect(desk.queue).toHaveLength(fate === 'dropped' ? 0 : 1);
    expect(s().isConnected).toBe(fate === 'dropped');
    // the next interval sends what is queued then; a dropped batch does not come back
    await vi.advanceTimersByTimeAsync(60_000);
    expect(syncs(sent)).toHaveLength(2);
    expect((sent[1]!.json as { events: unknown[] }).events).toHaveLength(fate === 'dropped' ? 0 : 1);
    expect(s().isConnected).toBe(true);
  });

  it.each(unreadable)('%i with a 2 MiB body: the status decides with an empty body (%s), the body not read whole', async (status, fate, line) => {
    signedInTracking();
    s().setConnected(fate === 'requeued');
    desk.queue.push(sampleEvent());
    const huge = hugeResponse(status, 2 * 1_048_576);
    installFakeFetch((req) => (req.url.endsWith('/sync') ? huge.response : jsonResponse(200, {})));
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(huge.pulled()).toBeLessThan(2 * 1_048_576);
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith(...line, status, '');
    expect(desk.queue).toHaveLength(fate === 'dropped' ? 0 : 1);
    expect([s().config !== null, s().isConnected]).toEqual([true, fate === 'dropped']);
  });

  it('a redirect is a failed status: nothing goes to the other address, the events go back', async () => {
    signedInTracking();
    desk.queue.push(sampleEvent());
    const { sent } = installFakeFetch(() => opaqueRedirect());
    uploadControl.uploadLoopActive = true;
    await uploadActivityBatch(s().config!);
    expect(sent.map((r) => r.url)).toEqual(['https://agents.example.org/api/v1/agent/sync']);
    expect(console.error).toHaveBeenCalledWith('[sync] Server returned', 0, '');
    expect([desk.queue.length, s().isConnected]).toEqual([1, false]);
  });
});

describe('an answer that arrives after its session ended', () => {
  const ana = () => sampleConfig();
  const ben = () =>
    sampleConfig({ userEmail: 'ben@example.com', apiToken: 'tok-ben', agentId: 'agt-ben', tenantId: 't-b', screenshotInterval: 60 });

  it.each([
    ['401', () => jsonResponse(401, {}), 'requeued'],
    ['403 USER_INACTIVE', () => jsonResponse(403, { error: { code: 'USER_INACTIVE' } }), 'dropped'],
    ['403 TENANT_INACTIVE', () => jsonResponse(403, { code: 'TENANT_INACTIVE' }), 'dropped'],
    ['403 MODULE_DISABLED', () => jsonResponse(403, { error: { code: 'MODULE_DISABLED' } }), 'dropped'],
    ['200', () => jsonResponse(200, {}), 'delivered'],
    ['503', () => jsonResponse(503, ''), 'requeued'],
  ] as [string, () => Response, string][])('%s to the first user\'s batch ends nothing of the second user', async (_name, handler, fate) => {
    vi.useFakeTimers();
    s().setConfig(ana());
    s().setTracking(true);
    const anaEvents = [sampleEvent({ window_title: 'ana 1' }), sampleEvent({ window_title: 'ana 2' })];
    desk.queue.push(...structuredClone(anaEvents));
    let answer: () => void = () => {};
    const { sent } = installFakeFetch((req) => {
      if (req.url.endsWith('/sync') && req.headers.some(([, v]) => v === 'Bearer tok-1') && (req.json as { status: string }).status !== 'offline') {
        return new Promise<Response>((resolve) => (answer = () => resolve(handler())));
      }
      return jsonResponse(200, {});
    });
    uploadControl.uploadLoopActive = true;
    const run = uploadActivityBatch(s().config!);
    await vi.advanceTimersByTimeAsync(0);

    // Ana signs out, Ben signs in and tracks; his poll queues an event of his own.
    s().setTracking(false);
    s().logout();
    s().setConfig(ben());
    s().setTracking(true);
    startUploadLoop(); // Ben's run: its first batch is skipped while Ana's is in flight
    await vi.advanceTimersByTimeAsync(0);
    const benEvent = sampleEvent({ window_title: 'ben 1' });
    desk.queue.push(structuredClone(benEvent));
    const before = sent.length;

    answer();
    await vi.advanceTimersByTimeAsync(10);
    await run;

    expect(s().config?.userEmail).toBe('ben@example.com');
    expect([s().isTracking, s().isConnected, s().signedOutReason, s().lastSyncAt]).toEqual([true, true, null, null]);
    expect(uploadControl.uploadLoopActive).toBe(true);
    expect(uploadControl.uploadTimer).not.toBeNull();
    expect(uploadControl.screenshotTimer).not.toBeNull();
    expect(sent.slice(before).filter((r) => r.url.endsWith('/logout'))).toEqual([]);
    expect(desk.bridge.calls.filter((c) => c.name === 'set_tracking' && c.args.tracking === false)).toHaveLength(1);
    expect(desk.queueOf(activityOwner(ben()))).toEqual([benEvent]);
    expect(desk.queueOf(activityOwner(ana()))).toEqual(fate === 'requeued' ? anaEvents : []);
    stopUploadTimers();
  });
});

describe('sendOfflineNotice', () => {
  it('stops the loop at once and sends one offline batch with a 5 s time-out', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-02T10:00:00.000Z') });
    signedInTracking({ screenshotInterval: 60 });
    const { sent } = installFakeFetch((req) => (req.json as { status: string }).status === 'offline' ? 'hang' : jsonResponse(200, {}));
    startUploadLoop();
    await vi.advanceTimersByTimeAsync(0);
    desk.queue.push(sampleEvent());
    sendOfflineNotice();
    expect(uploadControl).toMatchObject({ uploadLoopActive: false, uploadTimer: null, screenshotTimer: null });
    expect(syncs(sent)).toHaveLength(2);
    expect(sent[1]!.body).toBe('{"agentId":"agt-1","status":"offline","events":[],"batchTimestamp":"2026-03-02T10:00:00.000Z"}');
    expect(sent[1]!.headers.map((h) => h[0])).toEqual(['Content-Type', 'x-tenant-id', 'Authorization']);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(sent[1]!.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent[1]!.signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sent).toHaveLength(2); // no batch and no screenshot after the notice
    expect(desk.queue).toHaveLength(1);
  });

  it('sends nothing when no one is signed in', () => {
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    uploadControl.uploadLoopActive = true;
    sendOfflineNotice();
    expect(sent).toHaveLength(0);
    expect(uploadControl.uploadLoopActive).toBe(false);
  });
});

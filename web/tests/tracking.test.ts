import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { endSession, signOut } from '../src/session/session';
import { agentStore, initialFields, sessionSeconds } from '../src/state/agentStore';
import type { BreakScheduleEntry } from '../src/types';
import { uploadControl } from '../src/sync/uploadControl';
import { stopUploadTimers } from '../src/sync/uploadLoop';
import { findBreak } from '../src/tracking/breakSchedule';
import { pollActivity } from '../src/tracking/pollActivity';
import { startTrackingLoops } from '../src/tracking/trackingLoops';
import { sampleConfig } from './helpers/config';
import { installFakeDesk, type FakeDesk } from '../fake/desk';
import { installFakeFetch, jsonResponse, type SentRequest } from './helpers/fakeFetch';

const s = () => agentStore.getState();
let desk: FakeDesk;
let sent: SentRequest[];
let stop: (() => void) | null = null;
/** Native calls and server requests in the order they were made. */
let log: string[];

function setUp() {
  desk = installFakeDesk();
  log = [];
  const bridge = window.__VELMOR__!;
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (name, args = {}) => {
    if (name === 'set_tracking') log.push(`set_tracking ${String(args.tracking)}`);
    return invoke(name, args);
  };
  const fake = installFakeFetch(() => jsonResponse(200, {}));
  sent = fake.sent;
  vi.stubGlobal('fetch', (input: string, init: RequestInit = {}) => {
    const status = typeof init.body === 'string' ? (JSON.parse(init.body) as { status?: string }).status : undefined;
    log.push(`${input.replace('https://agents.example.org/api/v1/agent/', '')}${status ? ` ${status}` : ''}`);
    return fake.fetchMock(input, init);
  });
}

function showDashboard(overrides = {}) {
  s().setConfig(sampleConfig({ screenshotsEnabled: false, ...overrides }));
  stop = startTrackingLoops();
}

const pushed = () => desk.bridge.calls.filter((c) => c.name === 'push_activity');

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 2, 9, 0, 0) });
  agentStore.setState(initialFields());
  uploadControl.uploadLoopActive = false;
  uploadControl.uploadInFlight = false;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  setUp();
});
afterEach(() => {
  stop?.();
  stop = null;
  stopUploadTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('trackingController', () => {
  it('clears the native flag when the dashboard opens with tracking off', async () => {
    showDashboard();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log).toEqual(['set_tracking false']);
    expect(pushed()).toHaveLength(0);
  });

  it('start: the first upload at once, the first sample 10 s later', async () => {
    showDashboard();
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['set_tracking false', 'set_tracking true', 'sync online']);
    expect(s().sessionStartedAt).toBe(new Date(2026, 2, 2, 9, 0, 0).toISOString());
    await vi.advanceTimersByTimeAsync(9_999);
    expect(pushed()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushed()).toHaveLength(1);
    expect(s().pendingActivities).toBe(1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(pushed()).toHaveLength(3);
    expect(log.filter((l) => l.startsWith('sync'))).toHaveLength(2); // at 0 s and 30 s
    expect(sent[1]!.json).toMatchObject({ events: [{ appName: 'Editor' }, { appName: 'Editor' }] });
  });

  it('pause then resume: offline notice, flag off, flag on, immediate upload; start time kept', async () => {
    showDashboard();
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(5_000);
    const started = s().sessionStartedAt;
    log.length = 0;
    s().setPaused(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log).toEqual(['sync offline', 'set_tracking false']);
    expect(pushed()).toHaveLength(0); // the poll stopped before its first sample
    s().setPaused(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['sync offline', 'set_tracking false', 'set_tracking true', 'sync online']);
    expect(s().sessionStartedAt).toBe(started);
  });

  it('stop ends the run: no more samples, batches or clock seconds', async () => {
    showDashboard();
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(25_000);
    s().setTracking(false);
    await vi.advanceTimersByTimeAsync(0);
    const snapshot = { pushes: pushed().length, requests: sent.length, active: s().activeDuration };
    await vi.advanceTimersByTimeAsync(300_000);
    expect({ pushes: pushed().length, requests: sent.length, active: s().activeDuration }).toEqual(snapshot);
    expect(snapshot.active).toBe(25);
    expect(log.slice(-2)).toEqual(['sync offline', 'set_tracking false']);
  });

  it('a session end sends no offline notice: the state is reset before the controller looks', async () => {
    showDashboard();
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(1_000);
    log.length = 0;
    endSession('Your session has ended. Sign in again to resume tracking.');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log).toEqual(['set_tracking false', 'logout']); // both from the sign-out's reset
    expect(pushed()).toHaveLength(0);
  });

  it('sign-out while tracking reports offline before the logout request', async () => {
    showDashboard();
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(1_000);
    log.length = 0;
    await signOut();
    await vi.advanceTimersByTimeAsync(60_000);
    // sign-out's own flag call, the run's end, then the reset's flag call and the logout request
    expect(log).toEqual(['set_tracking false', 'sync offline', 'set_tracking false', 'set_tracking false', 'logout']);
  });

  it('a failed set_tracking is logged and the run goes on', async () => {
    showDashboard();
    desk.bridge.failures.set_tracking = 'poisoned lock: another task failed inside';
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(console.error).toHaveBeenCalledWith('[tracking] set_tracking failed:', 'poisoned lock: another task failed inside');
    expect(pushed()).toHaveLength(1);
  });

  it('a new configuration during a run restarts it with the new threshold', async () => {
    showDashboard({ idleThreshold: 300 });
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(1_000);
    desk.idleSeconds = 120;
    s().setConfig(sampleConfig({ screenshotsEnabled: false, idleThreshold: 60 }));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(log.slice(1)).toEqual(['set_tracking true', 'sync online', 'sync offline', 'set_tracking true', 'sync online']);
    expect(s().isIdle).toBe(true);
  });
});

describe('session clock', () => {
  it('counts active seconds, then idle ones after an idle sample, and stops while paused', async () => {
    showDashboard({ idleThreshold: 5 });
    s().setTracking(true);
    const clock = () => sessionSeconds(s());
    await vi.advanceTimersByTimeAsync(9_000);
    expect(clock()).toEqual({ active: 9, idle: 0 });
    desk.idleSeconds = 7;
    await vi.advanceTimersByTimeAsync(1_000); // the sample finds the user idle
    await vi.advanceTimersByTimeAsync(5_000);
    // about 10 s counted active, 5 of them moved back by the sample, then idle seconds
    expect(clock().active + clock().idle).toBe(15);
    expect(clock().active).toBeLessThanOrEqual(5);
    expect(clock().idle).toBeGreaterThanOrEqual(10);
    s().setPaused(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(clock().active + clock().idle).toBe(15);
    expect(s().activeDuration + s().idleDuration).toBe(15); // booked when the clock stopped
  });
});

describe('pollActivity', () => {
  beforeEach(() => {
    s().setConfig(sampleConfig());
    s().setTracking(true);
  });

  it.each([
    ['threshold 300, active 120', 300, 120, 305, [0, 120]],
    ['threshold 300, active 900', 300, 900, 305, [600, 300]],
    ['threshold 0, active 50', 0, 50, 0, [50, 0]],
    ['below the threshold', 300, 120, 299, [120, 0]],
  ])('%s', async (_name, threshold, active, idleSeconds, [activeAfter, idleAfter]) => {
    agentStore.setState({ activeDuration: active });
    desk.idleSeconds = idleSeconds;
    await pollActivity(threshold);
    expect([s().activeDuration, s().idleDuration]).toEqual([activeAfter, idleAfter]);
    expect(s().isIdle).toBe(idleSeconds >= threshold);
    expect(desk.queue[0]!.event_type).toBe(idleSeconds >= threshold ? 'idle' : 'app_usage');
  });

  it('moves idle time back only when the user turns idle, not on the next idle sample', async () => {
    agentStore.setState({ activeDuration: 400 });
    desk.idleSeconds = 310;
    await pollActivity(300);
    await pollActivity(300);
    expect([s().activeDuration, s().idleDuration]).toEqual([100, 300]);
  });

  it('an idle sample keeps the window in its event but adds no totals and no focus', async () => {
    desk.window = { app_name: 'Browser', title: 'Docs - Browser', url: 'https://docs.example.org/x', timestamp: '' };
    desk.idleSeconds = 400;
    await pollActivity(300);
    expect(desk.queue).toEqual([
      {
        event_type: 'idle',
        app_name: 'Browser',
        window_title: 'Docs - Browser',
        url: 'https://docs.example.org/x',
        duration_seconds: 10,
        timestamp: '2026-03-02T08:00:00.000Z'.replace('08', String(new Date(2026, 2, 2, 9).getUTCHours()).padStart(2, '0')),
        metadata: null,
      },
    ]);
    expect([s().todayApps, s().todayUrls]).toEqual([{}, {}]);
    expect(desk.bridge.names()).not.toContain('record_app_focus');
    expect(s().currentUrl).toBe('https://docs.example.org/x');
  });

  it('an active sample with an address counts both and feeds the focus counter', async () => {
    desk.window = { app_name: 'Browser', title: 'Docs', url: 'docs.example.org', timestamp: '' };
    await pollActivity(300);
    await pollActivity(300);
    expect(desk.queue.map((e) => e.event_type)).toEqual(['url_visit', 'url_visit']);
    expect(s().todayApps).toEqual({ Browser: 20 });
    expect(s().todayUrls).toEqual({ 'docs.example.org': 20 });
    expect(desk.bridge.calls.filter((c) => c.name === 'record_app_focus')[0]!.args).toEqual({ appName: 'Browser' });
  });

  it('a window without an address or name: app_usage, url null, nothing counted', async () => {
    desk.window = { app_name: '', title: '', url: null, timestamp: '' };
    await pollActivity(300);
    expect(desk.queue[0]).toMatchObject({ event_type: 'app_usage', url: null, app_name: '' });
    expect([s().todayApps, s().todayUrls, s().currentUrl]).toEqual([{}, {}, '']);
    expect(desk.bridge.names()).not.toContain('record_app_focus');
  });

  it.each([
    ['only no_app_switch', { no_app_switch: true }, true],
    ['only repetitive_input', { repetitive_input: true }, true],
    ['only mouse_no_clicks', { mouse_no_clicks: true }, true],
    ['no flag', {}, false],
  ])('anomaly metadata with %s', async (_name, flags, carried) => {
    desk.report = { repetitive_input: false, no_app_switch: false, mouse_no_clicks: false, details: ['d'], ...flags };
    await pollActivity(300);
    expect(desk.queue[0]!.metadata).toEqual(carried ? { anomaly: desk.report } : null);
    expect(s().anomalyReport).toEqual(desk.report);
  });

  it('failed statistics or anomaly calls still queue the sample', async () => {
    desk.bridge.failures.check_anomalies = 'poisoned lock: another task failed inside';
    desk.bridge.failures.get_input_stats = 'poisoned lock: another task failed inside';
    desk.stats = { keyboardEvents: 9, mouseClicks: 9, mouseMovements: 9 };
    await pollActivity(300);
    expect(desk.queue[0]!.metadata).toBeNull();
    expect(s().inputStats).toEqual({ keyboardEvents: 0, mouseClicks: 0, mouseMovements: 0 });
  });

  it.each(['get_idle_time', 'get_active_window', 'push_activity'])(
    'a failed %s abandons the sample with a warning',
    async (name) => {
      desk.bridge.failures[name] = 'boom';
      await pollActivity(300);
      expect(desk.queue).toHaveLength(0);
      expect(s().pendingActivities).toBe(0);
      expect(console.warn).toHaveBeenCalledWith('[tracking] poll failed:', 'boom');
    },
  );
});

describe('break schedule', () => {
  const entry = (name: string, startTime: string, endTime: string, enabled = true): BreakScheduleEntry => ({
    name, enabled, startTime, endTime,
  });

  it.each([
    ['inside an enabled entry', [entry('Lunch', '12:00', '13:00')], '12:00', 'Lunch'],
    ['at its end', [entry('Lunch', '12:00', '13:00')], '13:00', undefined],
    ['a disabled entry', [entry('Lunch', '12:00', '13:00', false)], '12:30', undefined],
    ['an overnight entry', [entry('Night', '22:00', '06:00')], '23:00', undefined],
    ['an hour without a leading zero', [entry('Early', '9:00', '10:00')], '09:30', undefined],
    ['overlapping entries: the first listed wins', [entry('A', '10:00', '11:00'), entry('B', '09:30', '10:30')], '10:15', 'A'],
  ])('%s', (_name, schedule, clock, found) => {
    expect(findBreak(schedule, clock)?.name).toBe(found);
  });

  it('Lunch pauses tracking within 30 s and resumes from 13:00 with an immediate upload', async () => {
    vi.setSystemTime(new Date(2026, 2, 2, 11, 59, 50));
    showDashboard();
    s().setBreakSchedule([entry('Lunch', '12:00', '13:00')]);
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(s().isOnBreak).toBe(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(s()).toMatchObject({ isOnBreak: true, isPaused: true, currentBreakName: 'Lunch', breakEndsAt: '13:00' });
    expect(log.slice(-2)).toEqual(['sync offline', 'set_tracking false']);

    vi.setSystemTime(new Date(2026, 2, 2, 12, 59, 50));
    log.length = 0;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(s()).toMatchObject({ isOnBreak: false, isPaused: false, currentBreakName: null, breakEndsAt: null });
    expect(log).toEqual(['set_tracking true', 'sync online']);
  });

  it('during a break another matching entry changes nothing; leaving both ends it', async () => {
    vi.setSystemTime(new Date(2026, 2, 2, 10, 10, 0));
    showDashboard();
    s().setBreakSchedule([entry('A', '10:00', '10:30'), entry('B', '10:20', '11:00')]);
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(s().currentBreakName).toBe('A');
    vi.setSystemTime(new Date(2026, 2, 2, 10, 45, 0));
    await vi.advanceTimersByTimeAsync(30_000);
    expect([s().isOnBreak, s().currentBreakName]).toEqual([true, 'A']);
    vi.setSystemTime(new Date(2026, 2, 2, 11, 0, 0));
    await vi.advanceTimersByTimeAsync(30_000);
    expect([s().isOnBreak, s().isPaused]).toEqual([false, false]);
  });

  it('a break ends a pause the user set before it', async () => {
    vi.setSystemTime(new Date(2026, 2, 2, 11, 59, 45));
    showDashboard();
    s().setBreakSchedule([entry('Lunch', '12:00', '12:01')]);
    s().setTracking(true);
    s().setPaused(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(s().isOnBreak).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect([s().isOnBreak, s().isPaused]).toEqual([false, false]);
  });

  it('no check while tracking is off', async () => {
    vi.setSystemTime(new Date(2026, 2, 2, 12, 30, 0));
    showDashboard();
    s().setBreakSchedule([entry('Lunch', '12:00', '13:00')]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(s().isOnBreak).toBe(false);
  });
});

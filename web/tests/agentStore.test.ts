import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentStore, initialFields, sessionSeconds } from '../src/state/agentStore';
import { sampleConfig } from './helpers/config';
import { installFakeBridge, type FakeBridge } from '../fake/desk';
import { installFakeFetch, jsonResponse, settle } from './helpers/fakeFetch';

const s = () => agentStore.getState();
let bridge: FakeBridge;

beforeEach(() => {
  agentStore.setState(initialFields());
  bridge = installFakeBridge({ session: { serverUrl: 'x' }, lastLogin: { email: 'a@b.c', serverUrl: 'x' } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('agentStore', () => {
  it('declares its fields in the documented order', () => {
    expect(Object.keys(initialFields())).toEqual([
      'config', 'isTracking', 'isPaused', 'isConnected', 'isIdle', 'currentApp', 'currentTitle',
      'currentUrl', 'activeDuration', 'idleDuration', 'pendingActivities', 'lastSyncAt', 'lastHeartbeat',
      'sessionStartedAt', 'screenshotsTaken', 'lastScreenshotAt', 'todayApps', 'todayUrls', 'darkMode',
      'themeMode', 'anomalyReport', 'inputStats', 'anomalyAlerts', 'breakSchedule', 'isOnBreak',
      'breakEndsAt', 'currentBreakName', 'showCloseWarning', 'signedOutReason', 'tokenStorageWarning',
    ]);
  });

  // Names that a plain object already answers to count like any other.
  const names = ['constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf', 'isPrototypeOf', 'Editor'];
  it.each(names)('trackApp and trackUrl count the name %s from 0', (name) => {
    s().trackApp(name, 10);
    s().trackApp(name, 10);
    s().trackUrl(name, 5);
    expect(Object.entries(s().todayApps)).toEqual([[name, 20]]);
    expect(Object.entries(s().todayUrls)).toEqual([[name, 5]]);
    s().trackApp('Other', 1);
    expect(Object.keys(s().todayApps)).toEqual([name, 'Other']);
    expect(s().todayApps[name]).toBe(20);
  });

  it('trackApp adds to the old value and yields a new map each time', () => {
    s().trackApp('Editor', 10);
    const first = s().todayApps;
    s().trackApp('Editor', 10);
    s().trackUrl('https://a.example', 5);
    expect(s().todayApps).toEqual({ Editor: 20 });
    expect(s().todayApps).not.toBe(first);
    expect(first).toEqual({ Editor: 10 });
    expect(s().todayUrls).toEqual({ 'https://a.example': 5 });
  });

  it('adjustIdleRetro moves counted active time into idle without going below zero', () => {
    agentStore.setState({ activeDuration: 120, idleDuration: 7 });
    s().adjustIdleRetro(300);
    expect([s().activeDuration, s().idleDuration]).toEqual([0, 307]);
    s().adjustIdleRetro(0);
    expect([s().activeDuration, s().idleDuration]).toEqual([0, 307]);
  });

  describe('session clock', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['performance'] });
      agentStore.setState({ clockMark: null });
    });
    afterEach(() => vi.useRealTimers());
    const at = (ms: number) => vi.advanceTimersByTime(ms);

    // Steps at the given milliseconds since the start; the reading is taken at the end.
    it.each([
      ['runs on whole seconds', [[2_500, 'read']], { active: 2, idle: 0 }, { active: 0, idle: 0 }],
      ['books the seconds before an idle change to active', [[2_500, 'idle'], [4_100, 'read']],
        { active: 2, idle: 2 }, { active: 2, idle: 0 }],
      // seconds at 1 and 2 active, 3 idle, 4 and 5 active again
      ['keeps the second phase across idle changes', [[2_500, 'idle'], [3_900, 'active'], [5_000, 'read']],
        { active: 4, idle: 1 }, { active: 2, idle: 1 }],
      ['stands after a stop, the partial second dropped', [[2_500, 'stop'], [60_000, 'read']],
        { active: 2, idle: 0 }, { active: 2, idle: 0 }],
      ['drops the unbooked seconds at a logout', [[2_500, 'idle'], [5_900, 'logout'], [9_000, 'read']],
        { active: 0, idle: 0 }, { active: 0, idle: 0 }],
    ] as const)('%s', (_name, steps, reading, booked) => {
      s().startClock();
      let elapsed = 0;
      for (const [time, step] of steps) {
        at(time - elapsed);
        elapsed = time;
        if (step === 'idle') s().setIdle(true);
        if (step === 'active') s().setIdle(false);
        if (step === 'stop') s().stopClock();
        if (step === 'logout') s().logout();
      }
      expect(sessionSeconds(s())).toEqual(reading);
      expect({ active: s().activeDuration, idle: s().idleDuration }).toEqual(booked);
    });

    it('a second start keeps the running mark; settling books and moves it by whole seconds', () => {
      s().startClock();
      const mark = s().clockMark!;
      at(1_700);
      s().startClock();
      expect(s().clockMark).toBe(mark);
      s().settleClock();
      expect([s().activeDuration, s().clockMark]).toEqual([1, mark + 1_000]);
      at(300);
      expect(sessionSeconds(s())).toEqual({ active: 2, idle: 0 });
    });
  });

  it('setAnomalyReport appends only new details, in order, and null keeps them', () => {
    const report = (details: string[]) => ({
      repetitive_input: true, no_app_switch: false, mouse_no_clicks: false, details,
    });
    s().setAnomalyReport(report(['a', 'b']));
    s().setAnomalyReport(report(['b', 'c']));
    s().setAnomalyReport(null);
    expect(s().anomalyAlerts).toEqual(['a', 'b', 'c']);
    expect(s().anomalyReport).toBeNull();
  });

  it('setTracking clears the pause and does not touch the native flag', async () => {
    agentStore.setState({ isPaused: true });
    s().setTracking(true);
    await settle();
    expect([s().isTracking, s().isPaused]).toEqual([true, false]);
    expect(bridge.names()).not.toContain('set_tracking');
  });

  it('setOnBreak defaults the name and end to null', () => {
    s().setOnBreak(true, 'Lunch', '13:00');
    s().setOnBreak(false);
    expect([s().isOnBreak, s().currentBreakName, s().breakEndsAt]).toEqual([false, null, null]);
  });

  it('setConfig marks the agent connected and clears the sign-out reason', () => {
    agentStore.setState({ signedOutReason: 'gone' });
    s().setConfig(sampleConfig());
    expect([s().isConnected, s().signedOutReason, s().config?.agentId]).toEqual([true, null, 'agt-1']);
  });

  it('logout resets the session but keeps the theme, the close warning and the reason', async () => {
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    s().setConfig(sampleConfig());
    agentStore.setState({
      isTracking: true, darkMode: true, themeMode: 'dark', showCloseWarning: true, signedOutReason: 'kept',
      todayApps: { A: 1 }, todayUrls: { u: 1 }, breakSchedule: [{ name: 'b', enabled: true, startTime: '12:00', endTime: '13:00' }],
      anomalyAlerts: ['x'], tokenStorageWarning: 'w', screenshotsTaken: 3,
    });
    s().logout();
    // the state changes at once, before any native or server call has finished
    expect(s()).toMatchObject({
      config: null, isTracking: false, isConnected: false, todayApps: {}, todayUrls: {}, breakSchedule: [],
      anomalyAlerts: [], tokenStorageWarning: null, screenshotsTaken: 0,
      darkMode: true, themeMode: 'dark', showCloseWarning: true, signedOutReason: 'kept',
    });
    await settle();
    expect(sent.map((r) => [r.method, r.url, r.headers, r.body])).toEqual([
      ['POST', 'https://agents.example.org/api/v1/agent/logout', [['Authorization', 'Bearer tok-1']], null],
    ]);
    expect(bridge.calls[0]).toEqual({ name: 'set_activity_owner', args: { owner: '["https://agents.example.org","t-acme","ana@example.com"]' } });
    expect(bridge.calls[1]).toEqual({ name: 'set_tracking', args: { tracking: false } });
    expect(bridge.names()).toContain('clear_agent_token');
    await vi.waitFor(() =>
      expect(bridge.saved.get('agent-config.json')).toEqual({ lastLogin: { email: 'a@b.c', serverUrl: 'x' } }),
    );
  });

  it('logout sends no logout request without a token and logs a failed token removal', async () => {
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.failures.clear_agent_token = 'keychain locked';
    s().setConfig(sampleConfig({ apiToken: '' }));
    s().logout();
    await settle();
    expect(sent).toHaveLength(0);
    expect(errors).toHaveBeenCalledWith(
      '[auth] Could not delete the agent token from the OS keychain:', 'keychain locked');
  });

  it('sessionEnded leaves the reason set after the reset; a later setConfig clears it', async () => {
    installFakeFetch(() => jsonResponse(200, {}));
    s().setConfig(sampleConfig());
    s().setTracking(true);
    s().sessionEnded('Your session has ended. Sign in again to resume tracking.');
    expect([s().config, s().isTracking, s().signedOutReason]).toEqual([
      null, false, 'Your session has ended. Sign in again to resume tracking.',
    ]);
    s().setConfig(sampleConfig());
    expect(s().signedOutReason).toBeNull();
    await settle();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentStore, initialFields } from '../src/state/agentStore';
import { uploadControl } from '../src/sync/uploadControl';
import { sendOfflineNotice, startUploadLoop, stopUploadTimers } from '../src/sync/uploadLoop';
import { sampleConfig } from './helpers/config';
import { installFakeDesk, type FakeDesk } from '../fake/desk';
import { endSession, signOut } from '../src/session/session';
import { startTrackingLoops } from '../src/tracking/trackingLoops';
import { installFakeFetch, jsonResponse, stalledResponse, type Handler, type SentRequest } from './helpers/fakeFetch';

const s = () => agentStore.getState();
let desk: FakeDesk;
let sent: SentRequest[];
const shots = () => sent.filter((r) => r.url.endsWith('/api/v1/agent/screenshot'));
const batches = () => sent.filter((r) => r.url.endsWith('/api/v1/agent/sync'));
const captures = () => desk.bridge.calls.filter((c) => c.name === 'capture_screenshot');

function start(overrides = {}, screenshotAnswer: Handler = () => jsonResponse(201, {})) {
  s().setConfig(sampleConfig({ screenshotInterval: 60, ...overrides }));
  s().setTracking(true);
  s().setCurrentWindow('Browser', 'Docs - Browser', 'docs.example.org');
  ({ sent } = installFakeFetch((req) => (req.url.endsWith('/screenshot') ? screenshotAnswer(req) : jsonResponse(200, {}))));
  startUploadLoop();
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-02T09:00:00.000Z') });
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

describe('captureAndUploadScreenshot', () => {
  it('captures one interval after the start, none at once, and counts the accepted upload', async () => {
    start();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(captures()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(captures()).toEqual([{ name: 'capture_screenshot', args: { blur: false } }]);
    expect(shots()).toHaveLength(1);
    expect(shots()[0]!.body).toBe(
      '{"agentId":"agt-1","imageBase64":"iVBORw0KGgo=","windowTitle":"Docs - Browser","appName":"Browser",' +
        '"url":"docs.example.org","capturedAt":"2026-03-02T09:01:00.000Z","blurred":false}',
    );
    expect(shots()[0]!.headers.map((h) => h[0])).toEqual(['Content-Type', 'x-tenant-id', 'Authorization']);
    expect([s().screenshotsTaken, s().lastScreenshotAt]).toEqual([1, '2026-03-02T09:01:00.000Z']);
  });

  it('blurred screenshots ask for the pixelated image and say so', async () => {
    start({ blurScreenshots: true });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(captures()[0]!.args).toEqual({ blur: true });
    expect(shots()[0]!.json).toMatchObject({ blurred: true });
  });

  it('an empty address is left out; empty title and application are sent', async () => {
    start();
    s().setCurrentWindow('', '', '');
    await vi.advanceTimersByTimeAsync(60_000);
    const body = shots()[0]!.json as Record<string, unknown>;
    expect(body).not.toHaveProperty('url');
    expect([body.windowTitle, body.appName]).toEqual(['', '']);
  });

  it.each([
    ['screenshots switched off', () => start({ screenshotsEnabled: false })],
    ['idle at the tick', () => { start(); s().setIdle(true); }],
    ['paused', () => { start(); s().setPaused(true); }],
    ['tracking off', () => { start(); s().setTracking(false); }],
    ['the loop stopped', () => { start(); uploadControl.uploadLoopActive = false; }],
  ])('no capture when %s', async (_name, arrange) => {
    arrange();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(captures()).toHaveLength(0);
    expect(shots()).toHaveLength(0);
    expect(s().screenshotsTaken).toBe(0);
  });

  it('MODULE_DISABLED stops the screenshots only, until the next start', async () => {
    start({}, () => jsonResponse(403, { error: { code: 'MODULE_DISABLED' } }));
    await vi.advanceTimersByTimeAsync(300_000);
    expect(captures()).toHaveLength(1);
    expect(batches().length).toBe(11); // one at once and one every 30 s
    expect(s().config).not.toBeNull();
    expect(console.warn).toHaveBeenCalledWith(
      '[screenshots] Screenshots are not enabled for this workspace; capture stopped.',
    );
    sendOfflineNotice(); // pause
    startUploadLoop(); // resume
    await vi.advanceTimersByTimeAsync(59_999);
    expect(captures()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(captures()).toHaveLength(2);
  });

  it('USER_INACTIVE ends the session', async () => {
    start({}, () => jsonResponse(403, { error: { code: 'USER_INACTIVE' } }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s().config).toBeNull();
    expect(s().signedOutReason).toBe('Your account is no longer active. Tracking has stopped.');
    expect(uploadControl.uploadTimer).toBeNull();
  });

  it('a 403 with another code is ignored quietly and the timer goes on', async () => {
    start({}, () => jsonResponse(403, { error: { code: 'QUOTA' } }));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(captures()).toHaveLength(2);
    expect(console.warn).not.toHaveBeenCalled();
    expect(s().screenshotsTaken).toBe(0);
  });

  it.each([
    ['a 500 answer', () => jsonResponse(500, {}), ['[screenshots] Upload failed with status', 500]],
    ['no answer', () => { throw new TypeError('Failed to fetch'); },
      ['[screenshots] Capture/upload failed:', new TypeError('Failed to fetch')]],
  ] as [string, Handler, unknown[]][])('%s: a warning, no count, the next tick captures again', async (_n, handler, line) => {
    start({}, handler);
    s().setConnected(true);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(console.warn).toHaveBeenCalledWith(...line);
    expect(captures()).toHaveLength(2);
    expect([s().screenshotsTaken, s().isConnected]).toEqual([0, true]);
  });

  it('a failed capture uploads nothing', async () => {
    start();
    desk.bridge.failures.capture_screenshot = 'no display';
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shots()).toHaveLength(0);
    expect(console.warn).toHaveBeenCalledWith('[screenshots] Capture/upload failed:', 'no display');
  });

  it('the window is the one in front when the capture began', async () => {
    start();
    desk.bridge.answers.capture_screenshot = () => {
      s().setCurrentWindow('Terminal', 'bash', '');
      return desk.image;
    };
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shots()[0]!.json).toMatchObject({ appName: 'Browser', windowTitle: 'Docs - Browser' });
  });

  it('a 403 whose body stalls: at 30 s it has no code, so nothing happens and nothing is logged', async () => {
    // the body would end the session if it could be read
    start({}, () => stalledResponse(403, '{"error":{"code":"USER_INACTIVE"}}'));
    await vi.advanceTimersByTimeAsync(60_000 + 29_999);
    expect(shots()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(shots()[0]!.signal?.aborted).toBe(true);
    expect(console.warn).not.toHaveBeenCalled();
    expect([s().config !== null, s().screenshotsTaken, uploadControl.screenshotTimer !== null]).toEqual([true, 0, true]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(captures()).toHaveLength(2);
  });
});

describe('a screenshot under way when its run or its session ends', () => {
  let stopLoops: (() => void) | null = null;
  afterEach(() => {
    stopLoops?.();
    stopLoops = null;
  });

  /** Tracks with the dashboard's loops until the first capture, which is held until the returned
   *  function lets it finish. */
  async function trackUntilCaptureHeld(): Promise<() => void> {
    let release: () => void = () => {};
    desk.bridge.answers.capture_screenshot = () => new Promise((r) => (release = () => r(desk.image)));
    s().setConfig(sampleConfig({ screenshotInterval: 60 }));
    ({ sent } = installFakeFetch(() => jsonResponse(201, {})));
    stopLoops = startTrackingLoops();
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(captures()).toHaveLength(1);
    return () => release();
  }

  it.each([
    ['tracking paused', async () => s().setPaused(true)],
    ['tracking stopped', async () => s().setTracking(false)],
    ['a break began', async () => {
      s().setOnBreak(true, 'Lunch', '13:00');
      s().setPaused(true);
    }],
    ['tracking paused and resumed', async () => {
      s().setPaused(true);
      await vi.advanceTimersByTimeAsync(0);
      s().setPaused(false);
    }],
  ])('%s during the capture: the screenshot is uploaded for its session and counted', async (_name, end) => {
    const release = await trackUntilCaptureHeld();
    await end();
    await vi.advanceTimersByTimeAsync(0);
    expect(batches().some((r) => (r.json as { status: string }).status === 'offline')).toBe(true);
    expect(shots()).toHaveLength(0);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(shots()).toHaveLength(1);
    expect(shots()[0]!.headers).toContainEqual(['Authorization', 'Bearer tok-1']);
    expect(shots()[0]!.json).toMatchObject({ agentId: 'agt-1', imageBase64: desk.image });
    expect([s().screenshotsTaken, s().lastScreenshotAt]).toEqual([1, new Date().toISOString()]);
  });

  it.each([
    ['the session ended', async () => endSession('Your session has ended. Sign in again to resume tracking.')],
    ['the user signed out', async () => {
      await signOut();
    }],
    ['the user signed out and another signed in', async () => {
      s().setTracking(false);
      s().logout();
      s().setConfig(sampleConfig({ userEmail: 'ben@example.com', apiToken: 'tok-ben', agentId: 'agt-ben' }));
      s().setTracking(true);
    }],
  ])('%s during the capture: the screenshot is not uploaded', async (_name, end) => {
    const release = await trackUntilCaptureHeld();
    await end();
    await vi.advanceTimersByTimeAsync(0);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(shots()).toHaveLength(0);
    expect(s().screenshotsTaken).toBe(0);
  });

  it.each([
    ['USER_INACTIVE', () => jsonResponse(403, { error: { code: 'USER_INACTIVE' } })],
    ['TENANT_INACTIVE', () => jsonResponse(403, { code: 'TENANT_INACTIVE' })],
    ['MODULE_DISABLED', () => jsonResponse(403, { error: { code: 'MODULE_DISABLED' } })],
    ['an accepted upload', () => jsonResponse(201, {})],
  ] as [string, () => Response][])('%s to the first user\'s upload, answered after another sign-in, touches nothing of the second user', async (_name, handler) => {
    let answer: () => void = () => {};
    start({}, () => new Promise<Response>((resolve) => (answer = () => resolve(handler()))));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shots()).toHaveLength(1);
    sendOfflineNotice();
    s().logout();
    const ben = sampleConfig({ userEmail: 'ben@example.com', apiToken: 'tok-ben', agentId: 'agt-ben', screenshotInterval: 60 });
    s().setConfig(ben);
    s().setTracking(true);
    startUploadLoop();
    const before = sent.length;
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(s().config).toBe(ben);
    expect([s().signedOutReason, s().screenshotsTaken, uploadControl.uploadLoopActive]).toEqual([null, 0, true]);
    expect(uploadControl.screenshotTimer).not.toBeNull();
    expect(sent.slice(before).filter((r) => r.url.endsWith('/logout'))).toEqual([]);
    expect(console.warn).not.toHaveBeenCalled();
  });
});

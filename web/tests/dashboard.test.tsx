import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { agentStore, initialFields, type AgentFields } from '../src/state/agentStore';
import { uploadControl } from '../src/sync/uploadControl';
import { stopUploadTimers } from '../src/sync/uploadLoop';
import {
  activeShare,
  formatClock,
  formatLastSync,
  formatSessionStart,
  formatShortDuration,
  secondsToNextScreenshot,
  siteFromUrl,
  siteTotals,
  topEntries,
  uploadMinutes,
} from '../src/ui/dashboard/format';
import { barPercent } from '../src/ui/dashboard/TopList';
import { DashboardScreen } from '../src/ui/DashboardScreen';
import { keepFocusInPage } from '../src/ui/focus';
import { sampleConfig } from './helpers/config';
import { installFakeDesk, type FakeDesk } from '../fake/desk';
import { installFakeFetch, jsonResponse } from './helpers/fakeFetch';
import { act } from 'preact/test-utils';
import { click, flush, mount, type Mounted } from './helpers/render';

const s = () => agentStore.getState();

describe('formats', () => {
  it.each([
    [3_725, '01:02:05', '1h 2m'],
    [59, '00:00:59', '59s'],
    [360_000, '100:00:00', '100h 0m'],
    [300, '00:05:00', '5m'],
    [0, '00:00:00', '0s'],
  ])('%i seconds: %s and %s', (seconds, clock, short) => {
    expect(formatClock(seconds)).toBe(clock);
    expect(formatShortDuration(seconds)).toBe(short);
  });

  it.each([
    ['https://www.example.com/path?q=1', 'example.com'],
    ['example.com', 'example.com'],
    ['HTTP://Docs.Example.COM:8080/x', 'docs.example.com'],
    ['ftp://files.example.net/x', 'files.example.net'],
    ['chrome-extension://abcdef/page.html', 'chrome-extension'], // not letters alone before "://"

    ['www.github.com/acme', 'github.com'],
    ['', null],
    ['http://', null],
    ['not a host at all', null],
    ['file:///home/sam/notes.txt', null],
  ])('siteFromUrl(%j) is %j', (url, site) => {
    expect(siteFromUrl(url)).toBe(site);
  });

  it('sites merge "www.", a missing scheme and paths; unparsable addresses add nothing', () => {
    const sites = siteTotals({
      'https://www.example.com/a': 10,
      'example.com': 20,
      'http://example.com/deep/path': 30,
      'https://other.org': 5,
      'bad host name': 40,
    });
    expect(sites).toEqual({ 'example.com': 60, 'other.org': 5 });
  });

  it('top entries: largest first, ties in first-seen order, five at most', () => {
    const apps = { a: 10, b: 30, c: 10, d: 50, e: 10, f: 20 };
    expect(topEntries(apps)).toEqual([['d', 50], ['b', 30], ['f', 20], ['a', 10], ['c', 10]]);
  });

  it.each([
    [90, 30, 75],
    [0, 0, 0],
    [1, 2, 33],
    [2, 1, 67],
  ])('active %i and idle %i: share %i', (active, idle, share) => {
    expect(activeShare(active, idle)).toBe(share);
  });

  it.each([
    [20, 1],
    [150, 3],
    [60, 1],
    [600, 10],
    [undefined, 1],
    // the value the loop keeps: a floor of 5 s, a ceiling of a day, a default for what is no number
    [0, 1],
    [-600, 1],
    [864_000, 1_440],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
    ['600', 1],
    [null, 1],
  ])('activity sync interval %j uploads every %i min', (interval, minutes) => {
    expect(uploadMinutes(interval)).toBe(minutes);
  });

  it.each([
    [100, 100, 100],
    [50, 100, 50],
    [1, 100, 4],
    [33.4, 100, 33],
  ])('bar of %i against a first row of %i is %i%%', (seconds, first, percent) => {
    expect(barPercent(seconds, first)).toBe(percent);
  });

  it('countdown: from the session start, then from the last screenshot, never below 0', () => {
    const start = Date.parse('2026-03-02T09:00:00.000Z');
    const base = {
      config: sampleConfig({ screenshotInterval: 300 }),
      isTracking: true,
      isPaused: false,
      lastScreenshotAt: null as string | null,
      sessionStartedAt: '2026-03-02T09:00:00.000Z',
    };
    expect(secondsToNextScreenshot(base, start)).toBe(300);
    expect(secondsToNextScreenshot(base, start + 299_600)).toBe(0);
    expect(secondsToNextScreenshot(base, start + 400_000)).toBe(0);
    expect(secondsToNextScreenshot(base, start + 3_000_000)).toBe(0);
    expect(secondsToNextScreenshot({ ...base, lastScreenshotAt: '2026-03-02T09:05:00.000Z' }, start + 301_000)).toBe(299);
    expect(secondsToNextScreenshot({ ...base, isPaused: true }, start)).toBeNull();
    expect(secondsToNextScreenshot({ ...base, config: sampleConfig({ screenshotsEnabled: false }) }, start)).toBeNull();
    expect(secondsToNextScreenshot({ ...base, sessionStartedAt: null }, start)).toBeNull();
  });

  // [server interval, the interval the timer runs at]
  it.each([
    [5, 10],
    [0, 10],
    [-30, 10],
    [Number.NaN, 300],
    [undefined, 300],
    [45, 45],
  ])('countdown with a server interval of %j counts down the timer\'s %i s, then rests at 0:00', (interval, period) => {
    const start = Date.parse('2026-03-02T09:00:00.000Z');
    const state = {
      config: sampleConfig({ screenshotInterval: interval as number }),
      isTracking: true,
      isPaused: false,
      lastScreenshotAt: null as string | null,
      sessionStartedAt: '2026-03-02T09:00:00.000Z',
    };
    const shown: number[] = [];
    for (let ms = 0; ms <= period * 1000; ms += 1000) shown.push(secondsToNextScreenshot(state, start + ms)!);
    expect(shown).toEqual(Array.from({ length: period + 1 }, (_, i) => period - i));
    // no upload accepted: the hint stays at 0:00 however long the wait
    for (const late of [period * 1000 + 400, 2 * period * 1000 + 500, 7 * period * 1000]) {
      expect(secondsToNextScreenshot(state, start + late)).toBe(0);
    }
    // an accepted upload starts the next interval from its time
    const accepted = { ...state, lastScreenshotAt: new Date(start + 3 * period * 1000).toISOString() };
    expect(secondsToNextScreenshot(accepted, start + 3 * period * 1000)).toBe(period);
  });

  it('countdown with a server interval over a day counts a day', () => {
    const state = {
      config: sampleConfig({ screenshotInterval: 10 * 86_400 }),
      isTracking: true,
      isPaused: false,
      lastScreenshotAt: null,
      sessionStartedAt: '2026-03-02T09:00:00.000Z',
    };
    expect(secondsToNextScreenshot(state, Date.parse('2026-03-02T09:00:00.000Z'))).toBe(86_400);
    expect(secondsToNextScreenshot(state, Date.parse('2026-03-03T08:00:00.000Z'))).toBe(3_600);
    expect(secondsToNextScreenshot(state, Date.parse('2026-03-03T10:00:00.000Z'))).toBe(0);
  });
});

describe('time of day formats', () => {
  it.each(['2026-03-02T09:05:07.000Z', '2026-03-02T21:59:59.999Z', '2026-12-31T00:00:00.000Z'])(
    '%s reads as the locale time with the documented parts',
    (iso) => {
      const date = new Date(iso);
      expect(formatSessionStart(iso)).toBe(date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', hour12: true }));
      expect(formatLastSync(iso)).toBe(date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' }));
    },
  );

  it('no time reads as a dash', () => {
    expect([formatSessionStart(null), formatLastSync(null)]).toEqual(['—', '—']);
  });
});

describe('DashboardScreen', () => {
  let screen: Mounted;
  let desk: FakeDesk;

  beforeEach(() => {
    agentStore.setState(initialFields());
    uploadControl.uploadLoopActive = false;
    uploadControl.uploadInFlight = false;
    desk = installFakeDesk();
    installFakeFetch(() => jsonResponse(200, {}));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    screen?.unmount();
    stopUploadTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function show(fields: Partial<AgentFields> = {}, config = {}) {
    agentStore.setState({ config: sampleConfig(config), isConnected: true, ...fields });
    screen = await mount(<DashboardScreen />);
    await flush(3);
  }
  const byLabel = (label: string) => screen.$<HTMLButtonElement>(`button[aria-label="${label}"]`);
  const stat = (label: string) => screen.$(`[data-stat="${label}"]`)?.textContent;
  const row = (label: string) =>
    [...screen.root.querySelectorAll('div')].find((d) => d.firstElementChild?.textContent === label)?.lastElementChild
      ?.textContent;

  it('not tracking: ready text, the start button, no window card', async () => {
    await show({ pendingActivities: 7 }, { userName: '' });
    expect(row('Pending events')).toBe('7');
    expect(screen.text()).toContain('VelmorDesk');
    expect(screen.$('[aria-label="Tracking session"]')?.getAttribute('data-run-state')).toBe('stopped');
    expect(screen.text()).toContain('Ready to TrackStart your sessionClick the button to begin tracking');
    expect(screen.$('[role=status][aria-live=polite]')?.textContent).toBe('Not tracking');
    expect(byLabel('Start tracking')).not.toBeNull();
    expect(byLabel('Pause tracking')).toBeNull();
    expect(screen.text()).not.toContain('Current window');
    expect(row('Session started')).toBe('—');
    // the screen's first control has the focus as soon as it shows
    expect(document.activeElement).toBe(screen.root.querySelector('button'));
  });

  it('tracking: totals, share line, progress bar and the tiles', async () => {
    await show({
      isTracking: true,
      activeDuration: 90,
      idleDuration: 30,
      currentApp: 'Browser',
      currentTitle: 'Docs',
      currentUrl: 'https://www.docs.example.org/x',
      todayApps: { a: 10, b: 20, c: 30, d: 40, e: 50, f: 60 },
      todayUrls: { 'https://www.example.com/a': 10, 'example.com': 20, 'http://example.com/p': 30, '%%%': 5 },
    });
    expect(screen.$('[data-testid=session-total]')?.textContent).toBe('00:02:00');
    expect(screen.$('[data-testid=share-line]')?.textContent).toBe('75% active · 30s idle');
    expect(screen.$('[role=progressbar]')?.getAttribute('aria-valuenow')).toBe('75');
    expect(screen.text()).toContain('Session Duration');
    expect(screen.text()).toContain('docs.example.org');
    expect(stat('Apps used')).toContain('6');
    expect(stat('Websites')).toContain('1');
    expect(stat('Active')).toContain('75%');
    expect(stat('Active')).toContain('of 2m');
    const apps = screen.$('[aria-label="Top apps today"]')!;
    expect(apps.querySelectorAll('li')).toHaveLength(5);
    expect(apps.querySelector('li')?.textContent).toBe('f1m');
    expect(screen.$('[aria-label="Top websites today"] li')?.textContent).toBe('example.com1m');
    expect(row('Total time')).toBe('00:02:00');
    expect(byLabel('Stop tracking')).not.toBeNull();
  });

  it('applications and sites named like what a plain object has count right', async () => {
    for (const name of ['constructor', '__proto__', 'toString', 'Editor']) {
      s().trackApp(name, 10);
      s().trackApp(name, 10);
    }
    s().trackApp('valueOf', 5);
    for (const url of ['https://constructor/a', 'constructor', 'https://__proto__/', 'https://www.__proto__/x', 'toString']) {
      s().trackUrl(url, 10);
    }
    await show({ isTracking: true });
    expect(stat('Apps used')).toContain('5');
    expect(stat('Websites')).toContain('3');
    const rows = (label: string) =>
      [...screen.root.querySelectorAll(`[aria-label="${label}"] li`)].map((li) => li.textContent);
    expect(rows('Top apps today')).toEqual(['constructor20s', '__proto__20s', 'toString20s', 'Editor20s', 'valueOf5s']);
    expect(rows('Top websites today')).toEqual(['constructor20s', '__proto__20s', 'tostring10s']);
    expect(screen.text()).not.toMatch(/NaN|native code/);
  });

  it.each(['constructor', '__proto__', 'toString'])('siteTotals and topEntries with the site %s', (name) => {
    const sites = siteTotals({ [`https://${name}/a`]: 10, [`https://www.${name}/b`]: 5, 'https://example.com': 1 });
    expect(topEntries(sites)).toEqual([[name.toLowerCase(), 15], ['example.com', 1]]);
  });

  it('the running dot pulses with the clock and stays still while paused', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] }); // the test moves the clock itself
    await show({ isTracking: true, activeDuration: 10, idleDuration: 2 });
    const pulse = () => screen.$('[role=status][aria-live=polite] [data-pulse]')?.getAttribute('data-pulse');
    expect(pulse()).toBe('bright');
    agentStore.setState({ activeDuration: 11 });
    await flush(2);
    expect(pulse()).toBe('dim');
    agentStore.setState({ isPaused: true });
    await flush(2);
    expect(pulse()).toBeUndefined();
  });

  it('a hidden page is not redrawn and has no clock timer; shown again, it reads the right time at once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance'] });
    let hidden = false;
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    const setHidden = async (value: boolean) => {
      hidden = value;
      await act(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
    };
    const run = (ms: number) => act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
    const total = () => screen.$('[data-testid=session-total]')?.textContent;
    const app = () => screen.$('[data-testid=current-app]')?.textContent;
    try {
      desk.window = { ...desk.window, app_name: 'Editor' };
      agentStore.setState({ config: sampleConfig({ screenshotsEnabled: false }), isConnected: true, activeDuration: 10 });
      screen = await mount(<DashboardScreen />);
      await act(async () => s().setTracking(true));
      await run(3_000);
      expect(total()).toBe('00:00:13');
      expect(app()).toBe('—');

      const timers = vi.getTimerCount();
      await setHidden(true);
      expect(vi.getTimerCount()).toBe(timers - 1);
      desk.window = { ...desk.window, app_name: 'Browser' };
      await run(60_000);
      expect(s().currentApp).toBe('Browser'); // the samples go on
      expect([total(), app()]).toEqual(['00:00:13', '—']);

      await setHidden(false);
      expect([total(), app()]).toEqual(['00:01:13', 'Browser']);
      await run(1_100); // the next second, a few milliseconds after its boundary
      expect(total()).toBe('00:01:14');
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it('paused: caption, PAUSED badge, no progress bar and no screenshot hint', async () => {
    await show({ isTracking: true, isPaused: true, sessionStartedAt: new Date().toISOString() });
    expect(screen.text()).toContain('Paused');
    expect(screen.text()).toContain('PAUSED');
    expect(screen.$('[role=progressbar]')).toBeNull();
    expect(stat('Screenshots')).not.toContain('next in');
    expect(byLabel('Resume tracking')?.textContent).toContain('Resume');
  });

  it('idle while paused shows IDLE, not PAUSED', async () => {
    await show({ isTracking: true, isPaused: true, isIdle: true });
    expect(screen.text()).toContain('IDLE');
    expect(screen.text()).not.toContain('PAUSED');
  });

  it('on a break: caption, chip, disabled pause button and the end of the break', async () => {
    await show({ isTracking: true, isPaused: true, isOnBreak: true, breakEndsAt: '13:00', currentBreakName: 'Lunch' });
    expect(screen.$('[aria-label="Tracking session"]')?.getAttribute('data-run-state')).toBe('break');
    expect(screen.text()).toContain('On Break');
    expect(screen.$('[role=status][aria-live=polite]')?.textContent).toBe('On break');
    const pause = byLabel('Resume tracking')!;
    expect(pause.disabled).toBe(true);
    expect(screen.text()).toContain('Break until 13:00');
  });

  it('screenshots off reads "Screenshots off" without a hint', async () => {
    await show({ isTracking: true, sessionStartedAt: new Date().toISOString() }, { screenshotsEnabled: false });
    expect(stat('Screenshots off')).toBe('Screenshots off0');
  });

  it('the countdown starts at 5:00, reaches 0:00 and stays there until a screenshot is accepted', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-02T09:00:00.000Z'), toFake: ['Date'] });
    await show({ isTracking: true, sessionStartedAt: '2026-03-02T09:00:00.000Z' });
    expect(stat('Screenshots')).toContain('next in 5:00');
    const at = async (iso: string) => {
      vi.setSystemTime(new Date(iso));
      s().incrementActive();
      await flush(2);
      return stat('Screenshots');
    };
    expect(await at('2026-03-02T09:04:59.000Z')).toContain('next in 0:01');
    expect(await at('2026-03-02T09:05:00.000Z')).toContain('next in 0:00');
    // idle and offline: no upload is accepted, so the hint rests at 0:00
    agentStore.setState({ isIdle: true, isConnected: false });
    expect(await at('2026-03-02T09:07:00.000Z')).toContain('next in 0:00');
    expect(await at('2026-03-02T09:16:00.000Z')).toContain('next in 0:00');
    agentStore.setState({ isIdle: false, isConnected: true });
    s().incrementScreenshots();
    s().setLastScreenshot();
    expect(await at('2026-03-02T09:16:00.000Z')).toBe('Screenshots1next in 5:00');
  });

  it('with a 5 s server interval the countdown counts the 10 s the timer uses', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-02T09:00:00.000Z'), toFake: ['Date'] });
    await show({ isTracking: true, sessionStartedAt: '2026-03-02T09:00:00.000Z' }, { screenshotInterval: 5, activitySyncInterval: 5 });
    expect(stat('Screenshots')).toContain('next in 0:10');
    expect(row('Uploads every')).toBe('1 min');
    vi.setSystemTime(new Date('2026-03-02T09:00:07.000Z'));
    s().incrementActive();
    await flush(2);
    expect(stat('Screenshots')).toContain('next in 0:03');
  });

  it.each([
    [20, '1 min'],
    [150, '3 min'],
  ])('activity sync interval %i: "Uploads every" %s', async (interval, text) => {
    await show({}, { activitySyncInterval: interval });
    expect(row('Uploads every')).toBe(text);
  });

  it('offline while tracking shows the note; the chip says offline', async () => {
    installFakeFetch(() => {
      throw new TypeError('Failed to fetch');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await show({ isTracking: true });
    await flush(3);
    expect(row('Connection')).toBe('Offline');
    expect(screen.text()).toContain("Can't reach the server.");
    expect(screen.$('[aria-label="Server connection: offline"]')?.textContent).toBe('Offline');
  });

  it('the start button starts tracking; pause and stop follow', async () => {
    await show();
    await click(byLabel('Start tracking')!);
    expect(s().isTracking).toBe(true);
    await click(byLabel('Pause tracking')!);
    expect(s().isPaused).toBe(true);
    await click(byLabel('Stop tracking')!);
    expect([s().isTracking, s().isPaused]).toEqual([false, false]);
  });

  it('the theme button cycles light, dark, system and says which', async () => {
    await show({ themeMode: 'light' });
    const theme = () => screen.$<HTMLButtonElement>('button[aria-label^="Theme: "]')!;
    expect(theme().title).toBe('Theme: Light (click to change)');
    await click(theme());
    expect(s().themeMode).toBe('dark');
    expect(theme().getAttribute('aria-label')).toBe('Theme: Dark. Change theme');
    await click(theme());
    expect(s().themeMode).toBe('system');
    expect(theme().title).toBe('Theme: System default (click to change)');
    await click(theme());
    expect(s().themeMode).toBe('light');
  });

  it('each click on the theme button stores the next mode in both places and shows its icon', async () => {
    document.documentElement.className = '';
    localStorage.clear();
    await show({ themeMode: 'light', darkMode: false });
    const theme = () => screen.$<HTMLButtonElement>('button[aria-label^="Theme: "]')!;
    // monitor: a rectangle and the stand; sun: a circle and rays; moon: one crescent path
    const icon = () => {
      const svg = theme().querySelector('svg')!;
      if (svg.querySelector('rect')) return 'monitor';
      if (svg.querySelector('circle')) return 'sun';
      return svg.querySelector('path')?.getAttribute('d')?.startsWith('M21 12.79') ? 'moon' : 'unknown';
    };
    expect(icon()).toBe('moon');
    for (const [mode, shown, dark] of [
      ['dark', 'sun', true],
      ['system', 'monitor', false],
      ['light', 'moon', false],
    ] as const) {
      await click(theme());
      expect([s().themeMode, icon(), document.documentElement.classList.contains('dark')]).toEqual([mode, shown, dark]);
      expect(localStorage.getItem('themeMode')).toBe(mode);
      await vi.waitFor(() => expect(desk.bridge.settings().themeMode).toBe(mode));
    }
    const svg = theme().querySelector('svg')!;
    expect([svg.getAttribute('width'), svg.getAttribute('viewBox'), svg.getAttribute('stroke-width')]).toEqual([
      '14',
      '0 0 24 24',
      '2',
    ]);
  });

  it('the start and stop tooltip is its own element beside the button, not a desktop tooltip', async () => {
    await show({ isTracking: true });
    const stop = byLabel('Stop tracking')!;
    expect(stop.hasAttribute('title')).toBe(false);
    const tip = stop.parentElement!.querySelector('[data-testid=toggle-tooltip]')!;
    expect(tip.textContent).toBe('Stop tracking');
    expect(tip.getAttribute('aria-hidden')).toBe('true');
    expect(tip.className).toContain('left-full');
    await click(stop);
    expect(tip.textContent).toBe('Start tracking');
  });

  it.each([
    ['https://agents.example.org', 'https://agents.example.org/dashboard'],
    ['', 'https://app.velmordesk.com/dashboard'],
  ])('the portal button opens %j as %s', async (serverUrl, address) => {
    await show({}, { serverUrl });
    await click(byLabel('Open activity portal')!);
    await vi.waitFor(() =>
      expect(desk.bridge.calls.find((c) => c.name === 'plugin:shell|open')?.args).toEqual({ path: address }),
    );
  });

  it('the hide button hides the window; a failure is ignored', async () => {
    await show({ isTracking: true });
    desk.bridge.failures['plugin:window|hide'] = 'no window';
    await click(byLabel('Minimize to tray')!);
    await vi.waitFor(() => expect(desk.bridge.names()).toContain('plugin:window|hide'));
    expect(screen.$('[aria-label="Tracking session"]')).not.toBeNull();
  });

  it('the token warning shows as an alert', async () => {
    await show({ tokenStorageWarning: 'Kept for this run only.' });
    expect(screen.$('[role=alert]')?.textContent).toBe('Kept for this run only.');
  });

  describe('close warning', () => {
    const dialog = () => screen.$('[role=alertdialog]');

    it('opens on the native event with focus on "Minimize to tray"; a second event keeps it open', async () => {
      await show({ isTracking: true });
      expect(desk.listeners('close-requested-while-tracking')).toBe(1);
      desk.emit('close-requested-while-tracking');
      await flush(2);
      expect(dialog()?.getAttribute('aria-modal')).toBe('true');
      expect(dialog()?.textContent).toContain('Tracking activeSession is still in progress');
      expect(document.activeElement?.textContent).toBe('Minimize to tray');
      desk.emit('close-requested-while-tracking');
      await flush(2);
      expect(screen.root.querySelectorAll('[role=alertdialog]')).toHaveLength(1);
      dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await flush(2);
      expect(dialog()).not.toBeNull();
    });

    it('"Minimize to tray" hides the window and keeps tracking', async () => {
      await show({ isTracking: true, showCloseWarning: true });
      await click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Minimize to tray')!);
      await vi.waitFor(() => expect(desk.bridge.names()).toContain('plugin:window|hide'));
      expect(dialog()).toBeNull();
      expect(s().isTracking).toBe(true);
      expect(desk.bridge.names()).not.toContain('plugin:window|close');
    });

    it('"Stop & close" stops tracking, clears the native flag, then closes the window', async () => {
      await show({ isTracking: true, showCloseWarning: true });
      desk.bridge.failures.set_tracking = 'poisoned lock';
      await click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Stop & close')!);
      await vi.waitFor(() => expect(desk.bridge.names()).toContain('plugin:window|close'));
      expect([s().showCloseWarning, s().isTracking]).toEqual([false, false]);
      const names = desk.bridge.names();
      const lastFlag = names.lastIndexOf('set_tracking');
      expect(lastFlag).toBeGreaterThan(-1);
      expect(names.indexOf('plugin:window|close')).toBeGreaterThan(lastFlag);
    });

    it('keeps the focus inside: Tab goes round its buttons, the rest is inert, Escape and outside clicks do nothing', async () => {
      const release = keepFocusInPage();
      onTestFinished(release);
      await show({ isTracking: true });
      const content = byLabel('Sign out')!.closest('[class*="flex-col"]')!;
      expect(content.hasAttribute('inert')).toBe(false);
      desk.emit('close-requested-while-tracking');
      await flush(2);
      expect(content.hasAttribute('inert')).toBe(true);
      expect(byLabel('Sign out')!.closest('[inert]')).not.toBeNull();
      expect(byLabel('Theme: System default. Change theme')!.closest('[inert]')).not.toBeNull();
      expect(dialog()!.closest('[inert]')).toBeNull();
      const key = async (init: KeyboardEventInit) => {
        const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
        await act(async () => {
          (document.activeElement ?? document.body).dispatchEvent(event);
        });
        return event;
      };
      const focused = () => document.activeElement?.textContent;
      expect(focused()).toBe('Minimize to tray');
      expect((await key({ key: 'Tab' })).defaultPrevented).toBe(true);
      expect(focused()).toBe('Stop & close');
      // a Tab inside the dialog that does not leave it is the engine's own
      expect((await key({ key: 'Tab' })).defaultPrevented).toBe(false);
      expect(focused()).toBe('Stop & close');
      expect((await key({ key: 'Tab', shiftKey: true })).defaultPrevented).toBe(true);
      expect(focused()).toBe('Minimize to tray');
      // a focus that lands outside comes back
      await act(async () => byLabel('Sign out')!.focus());
      expect(focused()).toBe('Minimize to tray');
      expect((await key({ key: 'Escape' })).defaultPrevented).toBe(true);
      const overlay = dialog()!.parentElement!;
      const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      overlay.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
      await click(overlay);
      await flush(2);
      expect(dialog()).not.toBeNull();
      expect(s().showCloseWarning).toBe(true);
      await click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Minimize to tray')!);
      await flush(2);
      expect(content.hasAttribute('inert')).toBe(false);
    });

    it('stops listening when the screen goes away', async () => {
      await show();
      expect(desk.listeners('close-requested-while-tracking')).toBe(1);
      screen.unmount();
      await flush(2);
      expect(desk.listeners('close-requested-while-tracking')).toBe(0);
    });
  });
});

describe('what the shown dashboard writes each second', () => {
  afterEach(() => {
    stopUploadTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('writes only texts and attributes whose value changed, about eight a second', async () => {
    vi.useFakeTimers({
      now: new Date('2026-03-02T09:00:00.000Z'),
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'],
    });
    installFakeDesk();
    installFakeFetch(() => jsonResponse(200, {}));
    agentStore.setState({ ...initialFields(), config: sampleConfig(), isConnected: true });
    const screen = await mount(<DashboardScreen />);
    s().setTracking(true);
    await vi.advanceTimersByTimeAsync(61_000); // past the first minute, the first samples and uploads

    const seen: MutationRecord[] = [];
    const observer = new MutationObserver((records) => seen.push(...records));
    observer.observe(screen.root, {
      subtree: true, childList: true, characterData: true, attributes: true,
      characterDataOldValue: true, attributeOldValue: true,
    });
    const seconds = 30;
    const perSecond: number[] = [];
    const unchanged: string[] = [];
    for (let i = 0; i < seconds; i++) {
      await vi.advanceTimersByTimeAsync(1_000);
      const records = [...seen.splice(0), ...observer.takeRecords()];
      perSecond.push(records.length);
      for (const r of records) {
        // Each second writes a node once at most, so its present value is the written one.
        const now = r.type === 'characterData' ? (r.target as Text).data
          : r.type === 'attributes' ? (r.target as Element).getAttribute(r.attributeName!) : null;
        if (r.type !== 'childList' && now === r.oldValue) unchanged.push(`${r.type} ${r.attributeName ?? ''} ${now}`);
      }
    }
    observer.disconnect();
    screen.unmount();
    expect(unchanged).toEqual([]);
    // Per second: the session total, the active figure, the "Active time" and "Total time" rows,
    // the countdown, and the pulsing dot's class and marker; more when a minute turns or a
    // sample lands (every 10 s).
    const average = perSecond.reduce((a, b) => a + b, 0) / seconds;
    expect(average).toBeLessThan(9);
    expect(Math.min(...perSecond)).toBe(7);
  });
});

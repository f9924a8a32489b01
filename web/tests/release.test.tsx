import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchReleaseOffer, offerFrom, RELEASE_CHECK_PERIOD_MS, releaseUrl, type UpdateOffer } from '../src/server/release';
import { agentStore, initialFields } from '../src/state/agentStore';
import { uploadControl } from '../src/sync/uploadControl';
import { stopUploadTimers } from '../src/sync/uploadLoop';
import { downloadLabel, formatReleaseDate } from '../src/ui/dashboard/UpdateDialog';
import { formatDownloadSize, openInBrowser, UPDATE_STEPS, updateSteps } from '../src/ui/dashboard/update';
import { DashboardScreen } from '../src/ui/DashboardScreen';
import { sampleConfig } from './helpers/config';
import { installFakeBridge } from '../fake/desk';
import { installFakeDesk, type FakeDesk } from '../fake/desk';
import { hugeResponse, installFakeFetch, jsonResponse, opaqueRedirect, stalledResponse, type Handler } from './helpers/fakeFetch';
import { click, flush, mount, type Mounted } from './helpers/render';

const offerData = (extra: Record<string, unknown> = {}) => ({
  published: true,
  updateAvailable: true,
  version: '0.4.0',
  downloadUrl: 'https://dl.example.org/agent_0.4.0_amd64.deb',
  ...extra,
});

describe('release request', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    ['https://agents.example.org', 'https://agents.example.org/api/v1/agent/release?os=linux&arch=x86_64&current=0.3.0'],
    ['https://agents.example.org/', 'https://agents.example.org/api/v1/agent/release?os=linux&arch=x86_64&current=0.3.0'],
    ['https://agents.example.org//', 'https://agents.example.org/api/v1/agent/release?os=linux&arch=x86_64&current=0.3.0'],
  ])('server %s asks %s', (server, url) => {
    expect(releaseUrl(server, 'linux', 'x86_64')).toBe(url);
  });

  it('form-encodes the query', () => {
    expect(releaseUrl('http://127.0.0.1:9', 'windows', 'arm 64&x')).toBe(
      'http://127.0.0.1:9/api/v1/agent/release?os=windows&arch=arm+64%26x&current=0.3.0',
    );
  });

  it.each([
    [{ os: 'linux', arch: 'x86_64' }, 'os=linux&arch=x86_64'],
    [{ os: 'macos', arch: 'aarch64' }, 'os=macos&arch=aarch64'],
    [{ os: 'freebsd', arch: 'x86_64' }, 'os=windows&arch=x86_64'],
    [{ os: 'linux' }, 'os=linux&arch=x86_64'],
    ['fails', 'os=windows&arch=x86_64'],
  ])('device %j asks %s, without headers, past the cache', async (device, query) => {
    const bridge = installFakeBridge();
    if (device === 'fails') bridge.failures.get_device_info = 'no device';
    else bridge.answerOffType('get_device_info', device);
    const { sent, fetchMock } = installFakeFetch(() => jsonResponse(200, { data: offerData() }));
    const offer = await fetchReleaseOffer('https://agents.example.org');
    expect(sent).toHaveLength(1);
    const [request] = sent as [(typeof sent)[number]];
    expect(request.url).toBe(`https://agents.example.org/api/v1/agent/release?${query}&current=0.3.0`);
    expect(request.method).toBe('GET');
    expect(request.headers).toEqual([]);
    expect(request.signal?.aborted).toBe(false);
    expect(fetchMock.mock.calls[0]?.[1]).toEqual({ cache: 'no-store', redirect: 'manual', signal: request.signal });
    expect(offer?.os).toBe(query.slice(3, query.indexOf('&')));
  });

  it.each([
    ['a server that never answers', () => 'hang' as const],
    ['a body that never ends', () => stalledResponse(200, '{"data":')],
  ])('%s is let go after 60 s as a failed check', async (_name, handler) => {
    vi.useFakeTimers();
    installFakeBridge();
    const { sent } = installFakeFetch(handler);
    const check = fetchReleaseOffer('https://agents.example.org');
    await vi.advanceTimersByTimeAsync(59_999);
    expect(sent[0]!.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await check).toBeUndefined();
    expect(sent[0]!.signal?.aborted).toBe(true);
    vi.useRealTimers();
  });

  it.each([
    ['an answer above 1 MiB', () => hugeResponse(200, 40 * 1_048_576).response],
    ['a redirect', opaqueRedirect],
  ] as [string, Handler][])('%s is a failed check', async (_name, handler) => {
    installFakeBridge();
    const { sent } = installFakeFetch(handler);
    expect(await fetchReleaseOffer('https://agents.example.org')).toBeUndefined();
    expect(sent).toHaveLength(1);
  });

  it('an empty server address asks nothing', async () => {
    installFakeBridge();
    const { sent } = installFakeFetch(() => jsonResponse(200, { data: offerData() }));
    expect(await fetchReleaseOffer('')).toBeUndefined();
    expect(sent).toHaveLength(0);
  });

  it.each<[string, Handler, UpdateOffer | null | undefined]>([
    ['404 keeps the offer', () => jsonResponse(404, { data: offerData() }), undefined],
    ['500 keeps the offer', () => jsonResponse(500, {}), undefined],
    ['unreadable JSON keeps the offer', () => new Response('{not json', { status: 200 }), undefined],
    ['no answer keeps the offer', () => Promise.reject(new TypeError('Failed to fetch')), undefined],
    ['no data drops it', () => jsonResponse(200, {}), null],
    ['a null body drops it', () => jsonResponse(200, 'null'), null],
  ])('%s', async (_what, handler, expected) => {
    installFakeBridge();
    installFakeFetch(handler);
    expect(await fetchReleaseOffer('https://agents.example.org')).toBe(expected);
  });
});

describe('offer', () => {
  it.each([
    ['not published', offerData({ published: false })],
    ['no update', offerData({ updateAvailable: false })],
    ['updateAvailable "true" as text', offerData({ updateAvailable: 'true' })],
    ['downloadUrl missing', offerData({ downloadUrl: undefined })],
    ['downloadUrl a number', offerData({ downloadUrl: 42 })],
    ['downloadUrl null', offerData({ downloadUrl: null })],
  ])('none when %s', (_what, data) => {
    expect(offerFrom(data, 'linux')).toBeNull();
  });

  it('takes every field, with defaults for absent or null ones', () => {
    expect(offerFrom(offerData({ version: 4, notes: null, size: '2048', pageUrl: null }), 'macos')).toEqual({
      version: '4',
      notes: '',
      pubDate: '',
      label: '',
      size: 2048,
      downloadUrl: 'https://dl.example.org/agent_0.4.0_amd64.deb',
      pageUrl: 'https://dl.example.org/agent_0.4.0_amd64.deb',
      os: 'macos',
    });
    const full = offerFrom(
      offerData({ notes: 'A\nB', pubDate: '2026-12-01', label: 'Debian package', size: 100, pageUrl: 'https://dl.example.org/' }),
      'linux',
    );
    expect(full).toMatchObject({ notes: 'A\nB', pubDate: '2026-12-01', label: 'Debian package', size: 100, pageUrl: 'https://dl.example.org/' });
  });
});

describe('texts', () => {
  it.each([
    [0, ''],
    [undefined, ''],
    [100, '1 KB'],
    [1_023, '1 KB'],
    [524_288, '512 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [5_347_737, '5.1 MB'],
  ])('size %j reads %j', (size, text) => {
    expect(formatDownloadSize(size)).toBe(text);
  });

  const offer = (extra: Partial<UpdateOffer> = {}): UpdateOffer => ({
    version: '0.4.0',
    notes: '',
    pubDate: '',
    label: '',
    size: 0,
    downloadUrl: 'https://dl.example.org/a.deb',
    pageUrl: 'https://dl.example.org/a.deb',
    os: 'linux',
    ...extra,
  });

  it.each([
    [offer(), 'Download v0.4.0'],
    [offer({ label: 'Debian package' }), 'Download Debian package'],
    [offer({ size: 524_288 }), 'Download v0.4.0 · 512 KB'],
    [offer({ label: 'AppImage', size: 1_048_576 }), 'Download AppImage · 1.0 MB'],
  ])('download button %#', (o, text) => {
    expect(downloadLabel(o)).toBe(text);
  });

  it('steps by operating system; an unknown key reads the Windows steps', () => {
    expect(updateSteps('linux')).toBe(UPDATE_STEPS.linux);
    expect(updateSteps('macos')[1]).toBe(
      'Quit the agent (tray icon → Quit), open the .dmg and drag VelmorDesk Agent to Applications, replacing the old one.',
    );
    expect(updateSteps('beos')).toBe(UPDATE_STEPS.windows);
    for (const key of ['constructor', '__proto__', 'toString']) expect(updateSteps(key)).toBe(UPDATE_STEPS.windows);
  });
});

describe('openInBrowser', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('opens through the shell, and in a new browsing context when the shell fails', async () => {
    const bridge = installFakeBridge({}, { 'plugin:shell|open': null });
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openInBrowser('https://dl.example.org/a.deb');
    expect(bridge.calls.filter((c) => c.name === 'plugin:shell|open')).toEqual([
      { name: 'plugin:shell|open', args: { path: 'https://dl.example.org/a.deb' } },
    ]);
    expect(opened).not.toHaveBeenCalled();
    bridge.failures['plugin:shell|open'] = 'Not allowed to open path';
    await openInBrowser('https://dl.example.org/b.deb');
    expect(opened).toHaveBeenCalledWith('https://dl.example.org/b.deb', '_blank', 'noopener');
  });
});

describe('update notice on the dashboard', () => {
  let screen: Mounted;
  let desk: FakeDesk;
  let answer: Handler;
  let sent: { url: string }[];

  beforeEach(() => {
    agentStore.setState(initialFields());
    uploadControl.uploadLoopActive = false;
    uploadControl.uploadInFlight = false;
    desk = installFakeDesk();
    desk.bridge.answers['plugin:shell|open'] = null;
    answer = () => jsonResponse(200, { data: offerData({ notes: 'Faster uploads\nFewer prompts', size: 5_347_737 }) });
    sent = installFakeFetch((req) => (req.url.includes('/release?') ? answer(req) : jsonResponse(200, {}))).sent;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    screen?.unmount();
    stopUploadTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function show(config = {}) {
    agentStore.setState({ config: sampleConfig(config), isConnected: true });
    screen = await mount(<DashboardScreen />);
    await flush(5);
  }
  const pill = () => screen.$<HTMLButtonElement>('[data-testid=update-pill]');
  const banner = () => screen.$('[data-testid=update-banner]');
  const dialog = () => screen.$('[role=dialog]');
  const button = (text: string) =>
    [...screen.root.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) ?? null;
  const footerLink = () => button('v0.3.0 · update to v0.4.0');
  const releaseRequests = () => sent.filter((r) => r.url.includes('/release?'));
  const opened = () => desk.bridge.calls.filter((c) => c.name === 'plugin:shell|open').map((c) => c.args.path);

  it('an offer shows the pill, the banner and the footer link; all open the dialog', async () => {
    await show();
    expect(releaseRequests().map((r) => r.url)).toEqual([
      'https://agents.example.org/api/v1/agent/release?os=linux&arch=x86_64&current=0.3.0',
    ]);
    expect(pill()?.title).toBe('Update available: version 0.4.0');
    expect(pill()?.getAttribute('aria-label')).toBe('Update available: version 0.4.0. Show how to update');
    expect(banner()?.getAttribute('role')).toBe('status');
    expect(banner()?.textContent).toContain('Version 0.4.0 is available');
    expect(banner()?.querySelector('b')?.textContent).toBe('0.4.0');
    expect(footerLink()).not.toBeNull();
    expect(dialog()).toBeNull();
    for (const open of [() => pill()!, () => button('How to update')!, () => footerLink()!]) {
      await click(open());
      expect(dialog()).not.toBeNull();
      await click(button('Later')!);
      expect(dialog()).toBeNull();
    }
  });

  it('the dialog: versions, notes, linux steps and the buttons', async () => {
    await show();
    await click(pill()!);
    const d = dialog()!;
    expect(d.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(d.getAttribute('aria-labelledby')!)?.textContent).toBe('Update available');
    expect(screen.$('[data-testid=update-versions]')?.textContent).toBe('v0.3.0 → v0.4.0');
    expect(screen.$('[data-testid=update-notes]')?.textContent).toBe("What's newFaster uploads\nFewer prompts");
    expect([...screen.root.querySelectorAll('[data-testid=update-steps] li')].map((li) => li.textContent)).toEqual(
      UPDATE_STEPS.linux.map((step, i) => `${i + 1}${step}`),
    );
    expect(d.textContent).toContain('Tracked time is kept: activity not yet uploaded is sent after the update.');
    await click(button('Download v0.4.0 · 5.1 MB')!);
    expect(dialog()).not.toBeNull(); // Download leaves it open
    await click(button('All downloads')!);
    await flush(3);
    expect(opened()).toEqual(['https://dl.example.org/agent_0.4.0_amd64.deb', 'https://dl.example.org/agent_0.4.0_amd64.deb']);
  });

  it('a release date shows in the local date format; an offer without notes has no notes box', async () => {
    answer = () => jsonResponse(200, { data: offerData({ pubDate: '2026-12-01T10:00:00Z', pageUrl: 'https://dl.example.org/all', label: 'Debian package' }) });
    await show();
    await click(pill()!);
    expect(screen.$('[data-testid=update-versions]')?.textContent).toBe(
      `v0.3.0 → v0.4.0 · ${new Date('2026-12-01T10:00:00Z').toLocaleDateString()}`,
    );
    expect(screen.$('[data-testid=update-notes]')).toBeNull();
    await click(button('Download Debian package')!);
    await click(button('All downloads')!);
    await flush(3);
    expect(opened()).toEqual(['https://dl.example.org/agent_0.4.0_amd64.deb', 'https://dl.example.org/all']);
  });

  it('a date-only release date shows its calendar day west of UTC', async () => {
    const savedZone = process.env.TZ;
    process.env.TZ = 'America/New_York';
    try {
      answer = () => jsonResponse(200, { data: offerData({ pubDate: '2026-06-01' }) });
      await show();
      await click(pill()!);
      expect(screen.$('[data-testid=update-versions]')?.textContent).toBe(
        `v0.3.0 → v0.4.0 · ${new Date(2026, 5, 1).toLocaleDateString()}`,
      );
    } finally {
      if (savedZone === undefined) delete process.env.TZ;
      else process.env.TZ = savedZone;
    }
  });

  it('Escape and the overlay close the dialog; the overlay is out of the Tab order', async () => {
    await show();
    await click(pill()!);
    const overlay = screen.$<HTMLButtonElement>('[data-testid=update-overlay]')!;
    expect(overlay.getAttribute('aria-label')).toBe('Close');
    expect(overlay.tabIndex).toBe(-1);
    await click(overlay);
    expect(dialog()).toBeNull();
    await click(pill()!);
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(dialog()).toBeNull();
    await click(pill()!);
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(dialog()).not.toBeNull();
  });

  it('a dismissed banner stays hidden through later offers; the pill and footer link stay', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await show();
    await click(screen.$<HTMLButtonElement>('button[aria-label="Hide until the agent restarts"]')!);
    expect(banner()).toBeNull();
    answer = () => jsonResponse(200, { data: offerData({ version: '0.5.0' }) });
    await act(async () => {
      vi.advanceTimersByTime(RELEASE_CHECK_PERIOD_MS);
    });
    await flush(5);
    expect(releaseRequests()).toHaveLength(2);
    expect(pill()?.title).toBe('Update available: version 0.5.0');
    expect(banner()).toBeNull();
    await click(button('v0.3.0 · update to v0.5.0')!);
    expect(dialog()).not.toBeNull();
  });

  it('failed checks keep the offer; a successful "no offer" removes everything', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await show();
    const next = async () => {
      await act(async () => {
        vi.advanceTimersByTime(RELEASE_CHECK_PERIOD_MS);
      });
      await flush(5);
    };
    for (const failing of [() => jsonResponse(404, {}), () => jsonResponse(500, {}), () => new Response('nope', { status: 200 })]) {
      answer = failing;
      await next();
      expect(pill()).not.toBeNull();
    }
    await click(pill()!);
    answer = () => jsonResponse(200, { data: offerData({ updateAvailable: false }) });
    await next();
    expect(releaseRequests()).toHaveLength(5);
    expect(pill()).toBeNull();
    expect(banner()).toBeNull();
    expect(dialog()).toBeNull();
    expect(screen.$('footer')?.textContent).toContain('v0.3.0');
    expect(screen.$('footer button')).toBeNull();
  });

  it.each([404, 500])('a first answer %i shows nothing', async (status) => {
    answer = () => jsonResponse(status, { data: offerData() });
    await show();
    expect(releaseRequests()).toHaveLength(1);
    expect(pill()).toBeNull();
    expect(banner()).toBeNull();
    expect(screen.$('footer button')).toBeNull();
  });

  it('an empty server address asks the default server; the check ends with the screen', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await show({ serverUrl: '' });
    expect(releaseRequests().map((r) => r.url)).toEqual([
      'https://app.velmordesk.com/api/v1/agent/release?os=linux&arch=x86_64&current=0.3.0',
    ]);
    screen.unmount();
    vi.advanceTimersByTime(3 * RELEASE_CHECK_PERIOD_MS);
    await flush(3);
    expect(releaseRequests()).toHaveLength(1);
  });

  it('a new server address checks again at once', async () => {
    await show();
    await act(async () => {
      agentStore.setState({ config: sampleConfig({ serverUrl: 'https://other.example.org/' }) });
    });
    await flush(5);
    expect(releaseRequests().map((r) => r.url.split('/api')[0])).toEqual([
      'https://agents.example.org',
      'https://other.example.org',
    ]);
  });
});


describe('the release date in other time zones', () => {
  const savedZone = process.env.TZ;
  afterEach(() => {
    if (savedZone === undefined) delete process.env.TZ;
    else process.env.TZ = savedZone;
  });
  const local = (y: number, m: number, d: number) => new Date(y, m - 1, d).toLocaleDateString();

  // [zone, pubDate, the local calendar day it must show, or null: the text as it is]
  const cases: [string, string, [number, number, number] | null][] = [
    ['America/New_York', '2026-06-01', [2026, 6, 1]],
    ['Pacific/Auckland', '2026-06-01', [2026, 6, 1]],
    ['UTC', '2026-06-01', [2026, 6, 1]],
    ['America/New_York', '2026-01-01', [2026, 1, 1]],
    ['Pacific/Auckland', '2026-12-31', [2026, 12, 31]],
    ['America/New_York', '2026-06-01T02:00:00Z', [2026, 5, 31]],
    ['Pacific/Auckland', '2026-06-01T13:00:00Z', [2026, 6, 2]],
    ['Pacific/Auckland', '2026-06-01T02:00:00+12:00', [2026, 6, 1]],
    ['America/New_York', '2026-02-30', null],
    ['America/New_York', 'next week', null],
  ];

  it.each(cases)('%s: %s', (zone, text, day) => {
    process.env.TZ = zone;
    expect(formatReleaseDate(text)).toBe(day ? local(...day) : text);
  });

  it('a date without a time is not read as midnight UTC (a day early in New York)', () => {
    process.env.TZ = 'America/New_York';
    expect(new Date('2026-06-01').toLocaleDateString()).not.toBe(local(2026, 6, 1));
    expect(formatReleaseDate('2026-06-01')).toBe(local(2026, 6, 1));
  });
});

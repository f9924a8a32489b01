// Formats and derived values of the dashboard.
import { countOf, emptyCounts, type NameCounts } from '../../lib/nameCounts';
import type { AgentFields } from '../../state/agentStore';
import { intervalSeconds, UPLOAD_FLOOR_S } from '../../sync/intervals';
import { screenshotPeriodMs } from '../../sync/screenshots';

export type RunState = 'running' | 'paused' | 'break' | 'stopped';

const two = (n: number) => String(n).padStart(2, '0');

/** Seconds as HH:MM:SS; the hours take as many digits as they need. */
export function formatClock(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return `${two(h)}:${two(m)}:${two(seconds % 60)}`;
}

/** "1h 5m", "5m" or "42s". */
export function formatShortDuration(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m`;
  return `${seconds % 60}s`;
}

/** The site of an address (its host without "www."), or null when it has none. */
export function siteFromUrl(text: string): string | null {
  if (text === '') return null;
  const address = /^[a-z]+:\/\//i.test(text) ? text : `https://${text}`;
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    return null;
  }
  host = host.replace(/^www\./, '');
  return host === '' ? null : host;
}

export function runStateOf(s: Pick<AgentFields, 'isTracking' | 'isPaused' | 'isOnBreak'>): RunState {
  if (!s.isTracking) return 'stopped';
  if (s.isOnBreak) return 'break';
  return s.isPaused ? 'paused' : 'running';
}

export function activeShare(active: number, idle: number): number {
  const total = active + idle;
  return total > 0 ? Math.round((active / total) * 100) : 0;
}

/** The largest entries first; equal ones keep the order in which they first appeared. */
export function topEntries(totals: NameCounts, limit = 5): [string, number][] {
  return Object.entries(totals)
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => b.entry[1] - a.entry[1] || a.index - b.index)
    .slice(0, limit)
    .map((x) => x.entry);
}

/** Seconds per site; addresses of one site are added up, those without one skipped. */
export function siteTotals(urls: NameCounts): NameCounts {
  const sites = emptyCounts();
  for (const [url, seconds] of Object.entries(urls)) {
    const site = siteFromUrl(url);
    if (site !== null) sites[site] = countOf(sites, site) + seconds;
  }
  return sites;
}

/**
 * Seconds until the next screenshot is due, or null when none is expected: from the last accepted
 * upload (else the session start) plus the interval the screenshot timer runs at (the server's
 * value kept between its floor and a day), never below 0. Once due it rests at 0 until an upload
 * is accepted.
 */
export function secondsToNextScreenshot(
  s: Pick<AgentFields, 'config' | 'isTracking' | 'isPaused' | 'lastScreenshotAt' | 'sessionStartedAt'>,
  now: number,
): number | null {
  if (!s.config || !s.isTracking || s.isPaused || s.config.screenshotsEnabled === false) return null;
  const base = s.lastScreenshotAt ?? s.sessionStartedAt;
  if (!base) return null;
  const seconds = Math.round((Date.parse(base) + screenshotPeriodMs(s.config) - now) / 1000);
  return Math.max(0, seconds);
}

/** "m:ss" of the countdown hint. */
export function formatCountdown(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${two(seconds % 60)}`;
}

/** The activity-sync interval the upload loop keeps (floor and ceiling applied), in whole minutes, at least 1. */
export function uploadMinutes(activitySyncInterval: unknown): number {
  return Math.round(intervalSeconds(activitySyncInterval, 60, UPLOAD_FLOOR_S) / 60) || 1;
}

// Made once, on first use: building a date format is costly, using one is cheap.
let sessionStartFormat: Intl.DateTimeFormat | null = null;
let lastSyncFormat: Intl.DateTimeFormat | null = null;

export function formatSessionStart(iso: string | null): string {
  if (!iso) return '—';
  sessionStartFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', hour12: true });
  return sessionStartFormat.format(new Date(iso));
}

export function formatLastSync(iso: string | null): string {
  if (!iso) return '—';
  lastSyncFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return lastSyncFormat.format(new Date(iso));
}

// The release check: asks the user's server whether a newer agent exists for this device.
import { getDeviceInfo } from '../commands';
import { AGENT_VERSION } from '../version';
import { fetchWithTimeout, GENEROUS_TIMEOUT_MS, parseJson } from './connection';

export const RELEASE_CHECK_PERIOD_MS = 21_600_000;

export type OsKey = 'windows' | 'macos' | 'linux';

export interface UpdateOffer {
  version: string;
  notes: string;
  pubDate: string;
  label: string;
  size: number;
  downloadUrl: string;
  pageUrl: string;
  os: OsKey;
}

export function osKey(os: unknown): OsKey {
  return os === 'macos' ? 'macos' : os === 'linux' ? 'linux' : 'windows';
}

export function releaseUrl(serverUrl: string, os: OsKey, arch: string): string {
  const query = new URLSearchParams({ os, arch, current: AGENT_VERSION });
  return `${serverUrl.replace(/\/+$/, '')}/api/v1/agent/release?${query.toString()}`;
}

const text = (value: unknown): string => (value === undefined || value === null ? '' : String(value));

/** The offer in a release answer's `data`, or null when it offers nothing. */
export function offerFrom(data: unknown, os: OsKey): UpdateOffer | null {
  if (typeof data !== 'object' || data === null) return null;
  const d = data as Record<string, unknown>;
  if (d.published !== true || d.updateAvailable !== true || typeof d.downloadUrl !== 'string') return null;
  return {
    version: String(d.version),
    notes: text(d.notes),
    pubDate: text(d.pubDate),
    label: text(d.label),
    size: d.size === undefined || d.size === null ? 0 : Number(d.size),
    downloadUrl: d.downloadUrl,
    pageUrl: d.pageUrl === undefined || d.pageUrl === null ? d.downloadUrl : String(d.pageUrl),
    os,
  };
}

async function device(): Promise<{ os: OsKey; arch: string }> {
  try {
    const info = await getDeviceInfo();
    return { os: osKey(info?.os), arch: info?.arch || 'x86_64' };
  } catch {
    return { os: 'windows', arch: 'x86_64' };
  }
}

/**
 * One check: the offer, null when the server offers nothing, or undefined when the check failed
 * (no answer, a status outside 200 to 299, unreadable JSON) and the previous offer stays.
 * No headers of its own and no cache; the answer, body included, must come within the generous
 * time limit and stay within the answer size limit of the server calls.
 */
export async function fetchReleaseOffer(serverUrl: string): Promise<UpdateOffer | null | undefined> {
  if (!serverUrl) return undefined;
  const { os, arch } = await device();
  try {
    const answer = await fetchWithTimeout(releaseUrl(serverUrl, os, arch), { cache: 'no-store' }, GENEROUS_TIMEOUT_MS, {
      readBody: (status) => status >= 200 && status <= 299,
    });
    if (!answer.ok) return undefined;
    const body = parseJson(answer.body);
    if (body === undefined) return undefined;
    return offerFrom((body as { data?: unknown } | null)?.data, os);
  } catch {
    return undefined;
  }
}

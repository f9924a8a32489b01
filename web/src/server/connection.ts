// What every server call of the page shares: the address, headers, time-outs and
// how an error answer is read.
import { boundedFetch, DEFAULT_CALL_TIMEOUT_MS, type CallOptions, type ServerAnswer } from '../lib/boundedFetch';
import type { AgentConfig } from '../types';

export const DEFAULT_SERVER_URL = 'https://app.velmordesk.com';
export const EXAMPLE_SERVER_URL = 'https://velmor.example.com';
export const DEFAULT_TIMEOUT_MS = DEFAULT_CALL_TIMEOUT_MS;
export const FALLBACK_ERROR_MESSAGE = 'Invalid email or password';

/** A typed server address in its normalised form, or null when it is not usable. */
export function normalizeServerUrl(input: string): string | null {
  let text = input.trim();
  // Look for the scheme before the trailing "/" go, so that a bare "https://" stays
  // empty instead of turning into a host named "https".
  const hasScheme = /^https?:\/\//i.test(text);
  text = text.replace(/\/+$/, '');
  if (text === '') return null;
  if (!hasScheme) text = `https://${text}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return `${url.protocol}//${url.host}${url.pathname.replace(/\/+$/, '')}`;
}

/** The three headers of an authenticated call, in their order. */
export function authHeaders(config: Pick<AgentConfig, 'tenantId' | 'apiToken'>): Record<string, string> {
  return {
    'Content-Type': 'application/json',
    'x-tenant-id': config.tenantId,
    Authorization: `Bearer ${config.apiToken}`,
  };
}

export {
  GENEROUS_TIMEOUT_MS,
  MAX_ANSWER_BYTES,
  type CallOptions,
  type ServerAnswer,
} from '../lib/boundedFetch';

/**
 * Sends a request and reads its answer within one time limit (30,000 ms when none is given) that
 * covers the body as well; see `boundedFetch` for what a stalled, oversized or redirected answer
 * gives.
 */
export function fetchWithTimeout(
  url: string,
  init: RequestInit,
  timeoutMs: number | null = DEFAULT_TIMEOUT_MS,
  options: Omit<CallOptions, 'timeoutMs'> = {},
): Promise<ServerAnswer> {
  return boundedFetch(url, init, { ...options, timeoutMs });
}

/** Parses a body as JSON; anything that is not JSON gives undefined. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The code inside `error`, else the top-level `code`. */
export function errorCodeOf(body: unknown): string | null {
  if (!isObject(body)) return null;
  const inner = isObject(body.error) ? body.error.code : undefined;
  if (typeof inner === 'string') return inner;
  return typeof body.code === 'string' ? body.code : null;
}

/** The error code of a failed answer, read from its JSON body. */
export function readErrorCode(answer: ServerAnswer): string | null {
  return errorCodeOf(parseJson(answer.body));
}

/** The message of a failed answer as the sign-in screen shows it. */
export function errorMessageOf(body: unknown): string {
  if (isObject(body)) {
    const error = body.error;
    const text =
      nonEmptyText(error) ??
      (isObject(error) ? nonEmptyText(error.message) : null) ??
      nonEmptyText(body.message);
    if (text) return text;
  }
  return FALLBACK_ERROR_MESSAGE;
}

export const SESSION_END_MESSAGES: Readonly<Record<string, string>> = {
  USER_INACTIVE: 'Your account is no longer active. Tracking has stopped.',
  TENANT_INACTIVE: 'Your workspace is not active. Tracking has stopped.',
};

export const invalidServerMessage = () => `Enter a valid server address, e.g. ${EXAMPLE_SERVER_URL}`;
export const timeoutMessage = (serverUrl: string) =>
  `The server at ${serverUrl} did not respond in time. Check your connection and try again.`;
export const unreachableMessage = (serverUrl: string) =>
  `Cannot reach ${serverUrl}. Check your internet connection and the server address.`;
export const MFA_EXPIRED_MESSAGE = 'Your sign-in has expired. Please sign in again.';
export const UNEXPECTED_RESPONSE_MESSAGE =
  'The server sent an unexpected response. Check the server address and try again.';

// A server request that ends: the answer, body included, is read within one time limit and up to
// a size limit, and no redirect is followed. Every call of the page to a server goes through it.

/** The time limit of a call for which none is given. */
export const DEFAULT_CALL_TIMEOUT_MS = 30_000;
/** The longest answer body the page reads, in bytes: a larger one is left unread. */
export const MAX_ANSWER_BYTES = 1_048_576;
/** The time limit of a call for which none is given otherwise (the release check, the theme). */
export const GENEROUS_TIMEOUT_MS = 60_000;

/** An answer of the server as the page keeps it: the status and, where it was read, the body. */
export interface ServerAnswer {
  status: number;
  ok: boolean;
  /** The body as text; empty when it was not read (see `readBody`) or could not be read. */
  body: string;
}

export interface CallOptions {
  /** The time limit of the whole call, from the request to the last byte of the body read; null
   *  for none of its own, when `signal` is the call's limit. */
  timeoutMs?: number | null;
  /** An outer signal: once it fires the call fails with an AbortError, the reading of the body
   *  included. */
  signal?: AbortSignal;
  /** Whether the body of an answer with this status is read; the others are dropped unread. */
  readBody?: (status: number) => boolean;
  /** The largest body read, in bytes. */
  maxBytes?: number;
}

const abortError = () => new DOMException('The operation was aborted.', 'AbortError');

/** Rejects once the signal fires (at once when it has). */
function whenAborted(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    if (signal.aborted) reject(abortError());
    else signal.addEventListener('abort', () => reject(abortError()), { once: true });
  });
}

function dropBody(response: Response): void {
  try {
    response.body?.cancel().catch(() => {}); // the body is unwanted: a failed cancel leaves nothing to do
  } catch {
    // a body already read or locked needs no dropping
  }
}

/**
 * Reads the body as UTF-8 text, counting bytes as they come. Null when it cannot be read: it is
 * larger than `maxBytes`, it fails, or `aborted` fires before its end.
 */
async function readLimited(response: Response, maxBytes: number, aborted: Promise<never>): Promise<string | null> {
  const declared = Number(response.headers.get('Content-Length'));
  if (Number.isFinite(declared) && declared > maxBytes) {
    dropBody(response);
    return null;
  }
  if (!response.body) return '';
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let count = 0;
  try {
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), aborted]);
      if (done) break;
      count += value.byteLength;
      if (count > maxBytes) break;
      text += decoder.decode(value, { stream: true });
    }
    if (count <= maxBytes) return text + decoder.decode();
  } catch {
    // a body that fails or stalls past the limit is unreadable like one that is too large
  }
  reader.cancel().catch(() => {}); // the body is given up; a failed cancel leaves nothing to do
  return null;
}

/**
 * Sends a request and reads its answer within one time limit (30,000 ms when none is given) that
 * covers the body as well. No answer within it, or none at all, fails the call (an AbortError for
 * the time limit). Once the status has arrived it stands: a body that stalls past the time limit,
 * fails or is larger than the size limit reads as the empty text, and the request is aborted so
 * that it holds no connection. Only the caller's own `signal` fails the call during the body.
 * Redirects are not followed: a redirect answer counts as a failed status (0 for the web view's
 * opaque redirect), so that neither credentials nor batches reach an address other than the
 * server's.
 */
export async function boundedFetch(url: string, init: RequestInit, options: CallOptions): Promise<ServerAnswer> {
  const timeoutMs = options.timeoutMs === undefined ? DEFAULT_CALL_TIMEOUT_MS : options.timeoutMs;
  const controller = new AbortController();
  const timer = timeoutMs === null ? null : setTimeout(() => controller.abort(), timeoutMs);
  const outer = options.signal;
  const forward = () => controller.abort();
  outer?.addEventListener('abort', forward, { once: true });
  if (outer?.aborted) controller.abort();
  const aborted = whenAborted(controller.signal);
  aborted.catch(() => {}); // only raced below: kept from counting as an unhandled rejection
  try {
    const response = await Promise.race([
      fetch(url, { ...init, redirect: 'manual', signal: controller.signal }),
      aborted,
    ]);
    const redirect = response.type === 'opaqueredirect' || (response.status >= 300 && response.status <= 399);
    const status = response.type === 'opaqueredirect' ? 0 : response.status;
    const ok = !redirect && response.ok;
    if (redirect || !(options.readBody?.(status) ?? true)) {
      dropBody(response);
      return { status, ok, body: '' };
    }
    const body = await readLimited(response, options.maxBytes ?? MAX_ANSWER_BYTES, aborted);
    if (body !== null) return { status, ok, body };
    controller.abort();
    if (outer?.aborted) throw abortError();
    return { status, ok, body: '' };
  } catch (e) {
    controller.abort();
    throw e;
  } finally {
    if (timer !== null) clearTimeout(timer);
    outer?.removeEventListener('abort', forward);
  }
}

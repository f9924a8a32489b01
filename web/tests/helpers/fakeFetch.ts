// A stand-in for the network: each request goes to a handler that returns an answer,
// throws (a network failure) or never settles (a server that does not answer).
import { vi } from 'vitest';

export interface SentRequest {
  url: string;
  method: string;
  headers: [string, string][];
  body: string | null;
  json: unknown;
  signal: AbortSignal | null;
}

export type Handler = (req: SentRequest) => Response | Promise<Response> | 'hang';

export function jsonResponse(status: number, body: unknown): Response {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

/** An answer whose status and headers come at once and whose body sends `first` and then stalls
 *  for good (nothing ends it but a cancel). */
export function stalledResponse(status: number, first = '{"error":{"code":'): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(new TextEncoder().encode(first));
    },
  });
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

/** An answer of `bytes` bytes made on demand in 64 KiB chunks; `pulled()` tells how many were made.
 *  With `declare`, the answer states its length up front. */
export function hugeResponse(status: number, bytes: number, declare = false) {
  let made = 0;
  const chunk = 65_536;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (made >= bytes) return controller.close();
      const size = Math.min(chunk, bytes - made);
      made += size;
      controller.enqueue(new Uint8Array(size).fill(0x20));
    },
  });
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (declare) headers['Content-Length'] = String(bytes);
  return { response: new Response(body, { status, headers }), pulled: () => made };
}

/** What the web view gives for a redirect when it is told not to follow it (redirect "manual"). */
export function opaqueRedirect(): Response {
  return { type: 'opaqueredirect', status: 0, ok: false, headers: new Headers(), body: null } as unknown as Response;
}

export function installFakeFetch(handler: Handler) {
  const sent: SentRequest[] = [];
  const fetchMock = vi.fn((input: RequestInfo | URL, init: RequestInit = {}) => {
    const headers = Object.entries((init.headers ?? {}) as Record<string, string>);
    const body = typeof init.body === 'string' ? init.body : null;
    let json: unknown = undefined;
    try {
      json = body === null ? undefined : JSON.parse(body);
    } catch {
      json = undefined;
    }
    const req: SentRequest = {
      url: String(input),
      method: init.method ?? 'GET',
      headers,
      body,
      json,
      signal: init.signal ?? null,
    };
    sent.push(req);
    const signal = init.signal;
    return new Promise<Response>((resolve, reject) => {
      const abort = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
      if (signal?.aborted) return abort();
      signal?.addEventListener('abort', abort);
      Promise.resolve()
        .then(() => handler(req))
        .then((answer) => {
          if (answer !== 'hang') resolve(answer);
        }, reject);
    });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { sent, fetchMock };
}

/** Lets pending promise chains and zero-delay timers run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

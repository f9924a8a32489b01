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

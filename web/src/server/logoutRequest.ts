import { fetchWithTimeout, GENEROUS_TIMEOUT_MS } from './connection';

/** Tells the server that this agent's token is no longer in use; sent and forgotten. Its answer is
 *  dropped unread, and a server that never answers is let go after the generous time limit. */
export function sendLogoutRequest(serverUrl: string, token: string): void {
  try {
    fetchWithTimeout(
      `${serverUrl}/api/v1/agent/logout`,
      { method: 'POST', headers: { Authorization: `Bearer ${token}` } },
      GENEROUS_TIMEOUT_MS,
      { readBody: () => false },
    ).catch(() => {
      // sent and forgotten: the server drops the token by itself when the request never arrives
    });
  } catch {
    // a request that cannot even start is ignored like any other failure
  }
}

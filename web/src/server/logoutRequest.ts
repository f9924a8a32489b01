/** Tells the server that this agent's token is no longer in use; sent and forgotten. */
export function sendLogoutRequest(serverUrl: string, token: string): void {
  try {
    fetch(`${serverUrl}/api/v1/agent/logout`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
    }).catch(() => {});
  } catch {
    // a request that cannot even start is ignored like any other failure
  }
}

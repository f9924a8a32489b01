import { clearAgentToken, loadAgentToken, setTrackingNative } from '../commands';
import { REASON_ACCOUNT_INACTIVE, REASON_SESSION_EXPIRED, REASON_STORAGE_UNAVAILABLE } from '../reasons';
import { authHeaders, fetchWithTimeout, readErrorCode } from '../server/connection';
import { readStoredSession } from './agentConfig';
import { sendLogoutRequest } from '../server/logoutRequest';
import { deleteSetting, KEY_LAST_LOGIN, KEY_SESSION, openSettings } from '../settings';
import { agentStore } from '../state/agentStore';
import { handDownSessionReactions } from '../state/sessionReactions';
import { cancelScreenshotTimer, endUploadRun } from '../sync/uploadControl';
import type { AgentConfig } from '../types';
import { logger } from '../lib/log';

const log = logger('auth');
const forgetFailed = (e: unknown) => log.debug('Could not delete the agent token from the OS keychain:', e);

export const SESSION_CHECK_TIMEOUT_MS = 10_000;

type CheckOutcome = { status: number; code: string | null } | null;

/** The session check: its status and, for a failed one, the code. No answer within the 10 s, or
 *  no answer at all, gives null; a 403 whose body cannot be read within them has no code. */
async function checkSession(session: Record<string, unknown>, token: string): Promise<CheckOutcome> {
  try {
    const answer = await fetchWithTimeout(
      `${String(session.serverUrl)}/api/v1/agent/heartbeat`,
      {
        method: 'POST',
        headers: authHeaders({ tenantId: String(session.tenantId ?? ''), apiToken: token }),
        body: JSON.stringify({ agentId: session.agentId, status: 'online' }),
      },
      SESSION_CHECK_TIMEOUT_MS,
      // Only a 403's code decides anything; other bodies are not waited for.
      { readBody: (status) => status === 403 },
    );
    return { status: answer.status, code: answer.ok ? null : readErrorCode(answer) };
  } catch {
    return null;
  }
}

/** Brings back the stored session at start, after the server has confirmed it. */
export async function restoreSession(): Promise<void> {
  const loaded = await loadAgentToken();
  if (loaded.warning) log.error('OS keychain unavailable:', loaded.warning);
  const settings = await openSettings();
  const stored = await settings.get<unknown>(KEY_SESSION);
  const session = readStoredSession(stored);
  const token = typeof loaded.token === 'string' && loaded.token !== '' ? loaded.token : null;
  const hasServer = session !== null;

  if (session && hasServer && token) {
    const outcome = await checkSession(session, token);
    const refused =
      outcome !== null &&
      (outcome.status === 401 ||
        (outcome.status === 403 && (outcome.code === 'USER_INACTIVE' || outcome.code === 'TENANT_INACTIVE')));
    if (refused) {
      await settings.delete(KEY_SESSION);
      await settings.save();
      await clearAgentToken().catch(forgetFailed);
      agentStore.setState({
        signedOutReason: outcome.status === 401 ? REASON_SESSION_EXPIRED : REASON_ACCOUNT_INACTIVE,
      });
      return;
    }
    const config: AgentConfig = { ...session, apiToken: token };
    agentStore.getState().setConfig(config);
    if (!outcome || outcome.status < 200 || outcome.status > 299) {
      agentStore.getState().setConnected(false);
    }
    return;
  }
  if (session && hasServer && loaded.warning) {
    agentStore.setState({ signedOutReason: REASON_STORAGE_UNAVAILABLE });
    return;
  }
  if (token) {
    await clearAgentToken().catch(forgetFailed);
  }
}

/** Ends a session that the server refused while the agent worked. */
export function endSession(reason: string): void {
  endUploadRun();
  agentStore.getState().sessionEnded(reason);
}

handDownSessionReactions({
  endSession,
  stopScreenshots: cancelScreenshotTimer,
  announceLogout: sendLogoutRequest,
});

/** The user's own sign-out. */
export async function signOut(): Promise<void> {
  agentStore.getState().setTracking(false);
  await setTrackingNative(false).catch((e: unknown) => logger('tracking').debug('set_tracking failed:', e));
  await deleteSetting(KEY_LAST_LOGIN).catch((e: unknown) => log.debug('Could not forget the last sign-in:', e));
  agentStore.getState().logout();
}

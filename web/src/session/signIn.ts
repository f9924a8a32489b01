import { getDeviceInfo, saveAgentToken } from '../commands';
import {
  errorMessageOf,
  fetchWithTimeout,
  isObject,
  MFA_EXPIRED_MESSAGE,
  nonEmptyText,
  parseJson,
  timeoutMessage,
  UNEXPECTED_RESPONSE_MESSAGE,
  unreachableMessage,
} from '../server/connection';
import { KEY_LAST_LOGIN, KEY_SESSION, writeSetting } from '../settings';
import { agentStore } from '../state/agentStore';
import type { AgentConfig, Workspace } from '../types';
import { AGENT_VERSION } from '../version';
import { buildAgentConfig, toStoredSession } from './agentConfig';
import { logger } from '../lib/log';

const log = logger('auth');

export const SIGN_IN_TIMEOUT_MS = 20_000;

export const TOKEN_SESSION_ONLY_WARNING =
  'Secure credential storage is unavailable on this computer, so your sign-in is kept for this session only. You will need to sign in again after the agent restarts.';

export function osFromUserAgent(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes('windows')) return 'windows';
  if (ua.includes('mac os x') || ua.includes('macintosh')) return 'macos';
  if (ua.includes('linux')) return 'linux';
  return 'unknown';
}

export interface SignInRequest {
  /** The normalised server address. */
  serverUrl: string;
  email: string;
  password: string;
  workspaceSlug?: string;
  mfa?: { mfaToken: string; mfaCode: string };
}

export type SignInOutcome =
  | { kind: 'workspaces'; workspaces: Workspace[] }
  | { kind: 'mfa'; mfaToken: string }
  | { kind: 'mfa-expired'; message: string }
  | { kind: 'failed'; message: string; openServerField: boolean }
  | { kind: 'signed-in'; config: AgentConfig };

/**
 * Registers this computer with the server and, on success, stores the login, the
 * token and the session and signs the agent in. One 20-second timer covers the
 * whole procedure, the reading of the answer included.
 */
export async function registerAgent(request: SignInRequest): Promise<SignInOutcome> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), SIGN_IN_TIMEOUT_MS);
  try {
    return await register(request, controller.signal);
  } catch (e) {
    const message =
      controller.signal.aborted
        ? timeoutMessage(request.serverUrl)
        : unreachableMessage(request.serverUrl);
    return { kind: 'failed', message, openServerField: true };
  } finally {
    clearTimeout(timer);
  }
}

async function register(request: SignInRequest, signal: AbortSignal): Promise<SignInOutcome> {
  let hostname: string;
  let os: string;
  try {
    const device = await getDeviceInfo();
    hostname = device.hostname;
    os = device.os;
  } catch {
    hostname = 'desktop-agent';
    os = osFromUserAgent();
  }

  const body: Record<string, unknown> = request.mfa
    ? { mfaToken: request.mfa.mfaToken, mfaCode: request.mfa.mfaCode }
    : { email: request.email.trim(), password: request.password };
  body.hostname = hostname;
  body.os = os;
  body.agentVersion = AGENT_VERSION;
  if (!request.mfa && request.workspaceSlug !== undefined) body.tenantSlug = request.workspaceSlug;

  // The procedure's own timer (the signal) is the call's limit and also cuts the reading of the
  // answer short; a body above the size limit reads as the empty text.
  const response = await fetchWithTimeout(
    `${request.serverUrl}/api/v1/agent/register`,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
    null,
    { signal },
  );
  const answer = parseJson(response.body);

  if (!response.ok) {
    const errorObject = isObject(answer) && isObject(answer.error) ? answer.error : {};
    const code = typeof errorObject.code === 'string' ? errorObject.code : null;
    if (response.status === 409 && code === 'WORKSPACE_CHOICE' && isObject(answer) && Array.isArray(answer.workspaces)) {
      return { kind: 'workspaces', workspaces: answer.workspaces as Workspace[] };
    }
    if (response.status === 401 && code === 'MFA_REQUIRED' && isObject(answer) && typeof answer.mfaToken === 'string') {
      return { kind: 'mfa', mfaToken: answer.mfaToken };
    }
    if (code === 'MFA_EXPIRED') return { kind: 'mfa-expired', message: MFA_EXPIRED_MESSAGE };
    return { kind: 'failed', message: errorMessageOf(answer), openServerField: false };
  }

  const data = isObject(answer) && isObject(answer.data) ? answer.data : null;
  if (!data || !nonEmptyText(data.token) || !nonEmptyText(data.agentId)) {
    return { kind: 'failed', message: UNEXPECTED_RESPONSE_MESSAGE, openServerField: false };
  }
  await writeSetting(KEY_LAST_LOGIN, { email: request.email.trim(), serverUrl: request.serverUrl }).catch(
    (e: unknown) => log.debug('Could not keep the last sign-in:', e),
  );
  if (Array.isArray(data.breakSchedule)) agentStore.getState().setBreakSchedule(data.breakSchedule);
  const config = buildAgentConfig(request.serverUrl, request.email, data);

  let warning: string | null = null;
  try {
    const saved = await saveAgentToken(config.apiToken);
    if (!saved.persisted) {
      log.error('OS keychain unavailable, session-only sign-in:', saved.warning);
      warning = TOKEN_SESSION_ONLY_WARNING;
    }
  } catch (e) {
    log.error('Could not store the agent token:', e);
    warning = TOKEN_SESSION_ONLY_WARNING;
  }
  await writeSetting(KEY_SESSION, toStoredSession(config)).catch((e: unknown) =>
    log.debug('Could not keep the session:', e),
  );

  agentStore.getState().setConfig(config);
  agentStore.getState().setTokenStorageWarning(warning);
  return { kind: 'signed-in', config };
}

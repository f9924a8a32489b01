import { isObject, nonEmptyText } from '../server/connection';
import type { AgentConfig, StoredSession } from '../types';

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/**
 * The signed-in agent from the server's answer (the `data` member) and what the user
 * typed; the caller has checked that the token and the agent id are there.
 */
export function buildAgentConfig(
  serverUrl: string,
  typedEmail: string,
  data: Record<string, unknown>,
): AgentConfig {
  const email = typedEmail.trim();
  const at = email.indexOf('@');
  const localPart = at >= 0 ? email.slice(0, at) : email;
  const settings = isObject(data.config) ? data.config : {};
  return {
    serverUrl,
    tenantSlug: nonEmptyText(data.tenantSlug) ?? '',
    userEmail: nonEmptyText(data.userEmail) ?? email,
    userName: nonEmptyText(data.userName) ?? localPart,
    apiToken: String(data.token),
    agentId: String(data.agentId),
    tenantId: nonEmptyText(data.tenantId) ?? '',
    screenshotInterval: numberOr(settings.screenshotIntervalSeconds, 300),
    activitySyncInterval: numberOr(settings.activitySyncIntervalSeconds, 60),
    heartbeatInterval: numberOr(settings.heartbeatIntervalSeconds, 30),
    idleThreshold: numberOr(settings.idleThresholdSeconds, 300),
    blurScreenshots: typeof settings.blurScreenshots === 'boolean' ? settings.blurScreenshots : false,
    screenshotsEnabled: settings.screenshotsEnabled !== false,
  };
}

const textOr = (value: unknown): string => (typeof value === 'string' ? value : '');

/**
 * The session the settings file keeps, as the restore reads it: none unless it is an object
 * with a non-empty `serverUrl`; every other member that is missing or of another type takes the
 * value a sign-in gives when the server leaves it out (texts empty, the intervals' defaults, no
 * blurring, screenshots on). An `apiToken` member left by older versions is dropped.
 */
export function readStoredSession(value: unknown): StoredSession | null {
  if (!isObject(value)) return null;
  const serverUrl = nonEmptyText(value.serverUrl);
  if (serverUrl === null) return null;
  return {
    serverUrl,
    tenantSlug: textOr(value.tenantSlug),
    userEmail: textOr(value.userEmail),
    userName: textOr(value.userName),
    agentId: textOr(value.agentId),
    tenantId: textOr(value.tenantId),
    screenshotInterval: numberOr(value.screenshotInterval, 300),
    activitySyncInterval: numberOr(value.activitySyncInterval, 60),
    heartbeatInterval: numberOr(value.heartbeatInterval, 30),
    idleThreshold: numberOr(value.idleThreshold, 300),
    blurScreenshots: value.blurScreenshots === true,
    screenshotsEnabled: value.screenshotsEnabled !== false,
  };
}

/** What the settings file keeps: every member but the token, in the same order. */
export function toStoredSession(config: AgentConfig): StoredSession {
  const { apiToken: _token, ...rest } = config;
  return rest;
}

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

/** What the settings file keeps: every member but the token, in the same order. */
export function toStoredSession(config: AgentConfig): StoredSession {
  const { apiToken: _token, ...rest } = config;
  return rest;
}

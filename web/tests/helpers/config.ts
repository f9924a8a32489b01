import type { AgentConfig } from '../../src/types';

export function sampleConfig(overrides: Partial<AgentConfig> = {}): AgentConfig {
  return {
    serverUrl: 'https://agents.example.org',
    tenantSlug: 'acme',
    userEmail: 'ana@example.com',
    userName: 'Ana',
    apiToken: 'tok-1',
    agentId: 'agt-1',
    tenantId: 't-acme',
    screenshotInterval: 300,
    activitySyncInterval: 60,
    heartbeatInterval: 30,
    idleThreshold: 300,
    blurScreenshots: false,
    screenshotsEnabled: true,
    ...overrides,
  };
}

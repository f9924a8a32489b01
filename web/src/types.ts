// The page's own records. The records the native commands answer with (ActivityEvent,
// ActiveWindow, ...) live in lib/commandTypes.ts, which the native build writes from its rows.
export type ThemeMode = 'light' | 'dark' | 'system';

export interface AgentConfig {
  serverUrl: string;
  tenantSlug: string;
  userEmail: string;
  userName: string;
  apiToken: string;
  agentId: string;
  tenantId: string;
  screenshotInterval: number;
  activitySyncInterval: number;
  heartbeatInterval: number;
  idleThreshold: number;
  blurScreenshots: boolean;
  screenshotsEnabled: boolean;
}

/** What the settings file keeps under `session`: the configuration without its token. */
export type StoredSession = Omit<AgentConfig, 'apiToken'>;

export interface LastLogin {
  email: string;
  serverUrl: string;
}

export interface BreakScheduleEntry {
  name: string;
  enabled: boolean;
  startTime: string;
  endTime: string;
}

export interface Workspace {
  name: string;
  slug: string;
}

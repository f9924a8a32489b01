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

export interface ActivityEvent {
  event_type: string;
  app_name: string;
  window_title: string;
  url: string | null;
  duration_seconds: number | null;
  timestamp: string;
  metadata: unknown;
}

export interface ActiveWindow {
  app_name: string;
  title: string;
  url: string | null;
  timestamp: string;
}

export interface DeviceInfo {
  hostname: string;
  os: string;
  arch: string;
}

export interface AnomalyReport {
  repetitive_input: boolean;
  no_app_switch: boolean;
  mouse_no_clicks: boolean;
  details: string[];
}

export interface InputStatsSummary {
  keyboardEvents: number;
  mouseClicks: number;
  mouseMovements: number;
}

export interface TokenSaveResult {
  persisted: boolean;
  warning: string | null;
}

export interface TokenLoadResult {
  token: string | null;
  warning: string | null;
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

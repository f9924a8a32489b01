// Written by the native build from the command rows (src/commands/dispatcher.cpp).
// Do not edit: change the row, rebuild and copy this file to web/src/lib/commandTypes.ts.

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

export interface UpdateInfo {
  version: string;
  notes: string | null;
}

// Each native command: its arguments object and its answer.
export interface NativeCommands {
  set_tracking: { args: { tracking: boolean }; answer: null };
  check_update: { args: Record<string, never>; answer: UpdateInfo | null };
  get_idle_time: { args: Record<string, never>; answer: number };
  push_activity: { args: { event: ActivityEvent }; answer: number };
  install_update: { args: Record<string, never>; answer: null };
  get_device_info: { args: Record<string, never>; answer: DeviceInfo };
  check_anomalies: { args: Record<string, never>; answer: AnomalyReport };
  get_input_stats: { args: Record<string, never>; answer: InputStatsSummary };
  drain_activities: { args: Record<string, never>; answer: ActivityEvent[] };
  record_app_focus: { args: { appName: string }; answer: null };
  save_agent_token: { args: { token: string }; answer: TokenSaveResult };
  load_agent_token: { args: Record<string, never>; answer: TokenLoadResult };
  get_active_window: { args: Record<string, never>; answer: ActiveWindow };
  clear_agent_token: { args: Record<string, never>; answer: null };
  capture_screenshot: { args: { blur: boolean }; answer: string };
  record_mouse_event: { args: { isClick: boolean }; answer: null };
  is_tracking_active: { args: Record<string, never>; answer: boolean };
  set_activity_owner: { args: { owner: string }; answer: null };
  record_keyboard_event: { args: { intervalMs: number }; answer: null };
  pending_activity_count: { args: Record<string, never>; answer: number };
  settle_activities: { args: Record<string, never>; answer: null };
}

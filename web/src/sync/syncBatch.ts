// The body of an activity upload, built from the events drained from the native queue.
import type { ActivityEvent, AnomalyReport } from '../lib/commandTypes';

export type AgentStatus = 'online' | 'idle' | 'break' | 'offline';

export const MAX_WINDOW_TITLE_UNITS = 500;
export const MAX_URL_UNITS = 2_000;

export interface SyncEvent {
  type: string;
  appName?: string;
  windowTitle?: string;
  url?: string;
  durationSeconds: number;
  startedAt: string;
  keyboardEvents: number;
  mouseEvents: number;
  metadata?: unknown;
}

export interface SyncBatch {
  agentId: string;
  status: AgentStatus;
  events: SyncEvent[];
  batchTimestamp: string;
}

/** What one upload run learnt from the input statistics and the anomaly check. */
export interface RunInputs {
  keyboardEvents: number;
  mouseEvents: number;
  /** `{ anomaly: report }` when the run's report has a flag set, else null. */
  anomaly: { anomaly: AnomalyReport } | null;
}

export function hasAnomalyFlag(report: AnomalyReport | null | undefined): report is AnomalyReport {
  return !!report && (report.repetitive_input || report.no_app_switch || report.mouse_no_clicks);
}

/**
 * The first `max` UTF-16 code units of a text. A cut that would keep the first half of
 * a surrogate pair keeps one unit less, so that the server never gets a broken character
 * (a lone surrogate is refused by strict JSON stores, and a refused batch comes back
 * again and again).
 */
export function cutUtf16(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? max - 1 : max;
  return text.slice(0, end);
}

export function toSyncEvent(event: ActivityEvent, run: RunInputs): SyncEvent {
  // Built member by member so that the JSON keeps this order.
  const ordered: Record<string, unknown> = { type: event.event_type === '' ? 'active' : event.event_type };
  if (event.app_name) ordered.appName = event.app_name;
  if (event.window_title) ordered.windowTitle = cutUtf16(event.window_title, MAX_WINDOW_TITLE_UNITS);
  if (event.url) ordered.url = cutUtf16(event.url, MAX_URL_UNITS);
  ordered.durationSeconds = event.duration_seconds ?? 0;
  ordered.startedAt = event.timestamp;
  ordered.keyboardEvents = run.keyboardEvents;
  ordered.mouseEvents = run.mouseEvents;
  if (event.metadata !== null && event.metadata !== undefined) ordered.metadata = event.metadata;
  else if (run.anomaly) ordered.metadata = run.anomaly;
  return ordered as unknown as SyncEvent;
}

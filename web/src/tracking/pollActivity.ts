// The 10-second sample: idle time, the window in front, the input statistics, and one
// activity event of 10 seconds into the native queue.
import {
  checkAnomalies,
  getActiveWindow,
  getIdleTime,
  getInputStats,
  pushActivity,
  recordAppFocus,
} from '../commands';
import { agentStore } from '../state/agentStore';
import type { ActiveWindow, ActivityEvent, AnomalyReport } from '../lib/commandTypes';
import { hasAnomalyFlag } from '../sync/syncBatch';
import { logger } from '../lib/log';

const log = logger('tracking');

export const SAMPLE_PERIOD_MS = 10_000;
export const SAMPLE_SECONDS = 10;
export const DEFAULT_IDLE_THRESHOLD_S = 300;

export function buildActivityEvent(idle: boolean, window: ActiveWindow, report: AnomalyReport | null): ActivityEvent {
  const url = typeof window.url === 'string' ? window.url : null;
  return {
    event_type: idle ? 'idle' : url ? 'url_visit' : 'app_usage',
    app_name: window.app_name,
    window_title: window.title,
    url,
    duration_seconds: SAMPLE_SECONDS,
    timestamp: new Date().toISOString(),
    metadata: hasAnomalyFlag(report) ? { anomaly: report } : null,
  };
}

async function settled<T>(pending: Promise<T>): Promise<T | null> {
  try {
    return await pending;
  } catch {
    return null;
  }
}

/** Takes one sample; the threshold is the run's idle threshold in seconds. */
export async function pollActivity(threshold: number): Promise<void> {
  const store = () => agentStore.getState();
  try {
    const idleSeconds = await getIdleTime();
    const idle = idleSeconds >= threshold;
    const wasIdle = store().isIdle;
    store().setIdle(idle);
    if (idle && !wasIdle) {
      // The seconds before the threshold was crossed were counted as active.
      const moved = Math.min(threshold, store().activeDuration);
      if (moved > 0) store().adjustIdleRetro(moved);
    }

    const window = await getActiveWindow();
    store().setCurrentWindow(window.app_name, window.title, window.url ?? '');
    if (!idle) {
      if (window.app_name) {
        store().trackApp(window.app_name, SAMPLE_SECONDS);
        recordAppFocus(window.app_name).catch((e: unknown) => log.debug('record_app_focus failed:', e));
      }
      if (window.url) store().trackUrl(window.url, SAMPLE_SECONDS);
    }

    const [stats, report] = await Promise.all([settled(getInputStats()), settled(checkAnomalies())]);
    if (stats) store().setInputStats(stats);
    if (report) store().setAnomalyReport(report);

    const length = await pushActivity(buildActivityEvent(idle, window, report));
    store().setPendingActivities(length);
  } catch (e) {
    log.warn('poll failed:', e);
  }
}

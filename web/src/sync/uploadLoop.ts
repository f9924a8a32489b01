// The activity upload loop: while a tracking run lasts, the native queue is emptied at
// the upload interval and sent to the server with the agent's status of the moment.
import {
  checkAnomalies,
  drainActivities,
  getInputStats,
  pendingActivityCount,
  pushActivity,
  settleActivities,
} from '../commands';
import { authHeaders, DEFAULT_TIMEOUT_MS, fetchWithTimeout, type ServerAnswer } from '../server/connection';
import { handleForbidden } from '../server/forbidden';
import { REASON_UPLOAD_UNAUTHORIZED } from '../reasons';
import { agentStore } from '../state/agentStore';
import { sessionReactions } from '../state/sessionReactions';
import type { ActivityEvent } from '../lib/commandTypes';
import type { AgentConfig } from '../types';
import { intervalSeconds, UPLOAD_FLOOR_S } from './intervals';
import { captureAndUploadScreenshot, screenshotPeriodMs } from './screenshots';
import { hasAnomalyFlag, toSyncEvent, type AgentStatus, type RunInputs, type SyncBatch } from './syncBatch';
import { endUploadRun, stopUploadTimers, uploadControl } from './uploadControl';
import { logger } from '../lib/log';

const log = logger('sync');

export { stopUploadTimers } from './uploadControl';

export const OFFLINE_NOTICE_TIMEOUT_MS = 5_000;
const SYNC_PATH = '/api/v1/agent/sync';

/** The smaller of the heartbeat and activity-sync intervals, in milliseconds, each kept
 * between 5 seconds and a day (see intervals.ts). */
export function uploadPeriodMs(config: Pick<AgentConfig, 'heartbeatInterval' | 'activitySyncInterval'>): number {
  const heartbeat = intervalSeconds(config.heartbeatInterval, 30, UPLOAD_FLOOR_S);
  const sync = intervalSeconds(config.activitySyncInterval, 60, UPLOAD_FLOOR_S);
  return Math.min(heartbeat, sync) * 1000;
}

export function currentAgentStatus(): AgentStatus {
  const s = agentStore.getState();
  if (s.isPaused) return 'break';
  if (s.isTracking) return s.isIdle ? 'idle' : 'online';
  return 'offline';
}

/** Hands events back to the native queue one by one; a failed push skips that event. */
export async function requeueEvents(events: ActivityEvent[]): Promise<void> {
  for (const event of events) {
    try {
      await pushActivity(event);
    } catch {
      // the event is lost; the rest still go back
    }
  }
}

async function readRunInputs(): Promise<RunInputs> {
  const run: RunInputs = { keyboardEvents: 0, mouseEvents: 0, anomaly: null };
  try {
    const stats = await getInputStats();
    run.keyboardEvents = stats.keyboardEvents;
    run.mouseEvents = stats.mouseClicks + stats.mouseMovements;
  } catch {
    // counts of 0
  }
  try {
    const report = await checkAnomalies();
    if (hasAnomalyFlag(report)) {
      run.anomaly = { anomaly: report };
      agentStore.getState().setAnomalyReport(report);
    }
  } catch {
    // no anomaly object
  }
  return run;
}

/** One run of the loop: drain, send, and settle the drained events by the answer. Once the
 * answer is applied (events delivered, dropped or put back), the native queue is told that the
 * batch is no longer in flight; until then a restart would hand the batch out again. */
export async function uploadActivityBatch(config: AgentConfig): Promise<void> {
  if (!uploadControl.uploadLoopActive || uploadControl.uploadInFlight) return;
  uploadControl.uploadInFlight = true;
  let sessionEnded = false;
  let applied = false;
  try {
    let events: ActivityEvent[] = [];
    try {
      events = await drainActivities();
    } catch {
      events = [];
    }
    const run = await readRunInputs();
    const batch: SyncBatch = {
      agentId: config.agentId,
      status: currentAgentStatus(),
      events: events.map((e) => toSyncEvent(e, run)),
      batchTimestamp: new Date().toISOString(),
    };
    let answer: ServerAnswer;
    try {
      // The bodies of failed answers are read (for the code and the console line) within the
      // same 30 s; one that stalls past them or is too large reads as the empty text.
      answer = await fetchWithTimeout(
        `${config.serverUrl}${SYNC_PATH}`,
        { method: 'POST', headers: authHeaders(config), body: JSON.stringify(batch) },
        DEFAULT_TIMEOUT_MS,
        { readBody: (status) => !(status >= 200 && status <= 299) && status !== 401 },
      );
    } catch (e) {
      log.error('Network error:', e);
      await requeueEvents(events);
      applied = events.length > 0;
      if (isCurrent(config)) agentStore.getState().setConnected(false);
      return;
    }
    sessionEnded = await settleAnswer(answer, events, config);
    applied = events.length > 0;
  } finally {
    // Settled before the next run may drain: a settle must never reach a newer batch.
    if (applied) await settleActivities().catch((e: unknown) => log.debug('settle_activities failed:', e));
    uploadControl.uploadInFlight = false;
    if (!sessionEnded && isCurrent(config)) {
      pendingActivityCount()
        .then((count) => {
          if (isCurrent(config)) agentStore.getState().setPendingActivities(count);
        })
        .catch((e: unknown) => log.debug('pending_activity_count failed:', e));
    }
  }
}

/** Whether the session a request was made for is still the signed-in one. */
function isCurrent(config: AgentConfig): boolean {
  return agentStore.getState().config === config;
}

/**
 * Applies the answer to a batch; answers whether the session ended. The events go where the
 * answer sends them whatever happened meanwhile (put back ones return to their own user's queue,
 * the batch's owner in the native queue); the agent state and the session are touched only while
 * the session the batch was sent for is still the current one.
 */
async function settleAnswer(answer: ServerAnswer, events: ActivityEvent[], config: AgentConfig): Promise<boolean> {
  const status = answer.status;
  if (status >= 200 && status <= 299) {
    if (isCurrent(config)) {
      const store = agentStore.getState();
      store.setSynced();
      store.setHeartbeat();
      store.setConnected(true);
    }
    return false;
  }
  if (status === 401) {
    await requeueEvents(events);
    if (!isCurrent(config)) return false;
    sessionReactions().endSession(REASON_UPLOAD_UNAUTHORIZED);
    return true;
  }
  let body = answer.body;
  if (status === 403) {
    const current = isCurrent(config);
    if (handleForbidden(answer, 'activity', config)) return current;
    // handleForbidden has read the body for its code: the console line shows none
    body = '';
  }
  if (status === 400 || status === 413 || status === 422) {
    log.error('Batch rejected, dropping', events.length, 'events:', status, body);
    if (isCurrent(config)) agentStore.getState().setConnected(true);
    return false;
  }
  log.error('Server returned', status, body);
  await requeueEvents(events);
  if (isCurrent(config)) agentStore.getState().setConnected(false);
  return false;
}

/** Starts the loop of a tracking run: one upload at once, then one per interval. */
export function startUploadLoop(): void {
  const config = agentStore.getState().config;
  if (!config) return;
  stopUploadTimers();
  uploadControl.uploadLoopActive = true;
  void uploadActivityBatch(config);
  uploadControl.uploadTimer = setInterval(() => void uploadActivityBatch(config), uploadPeriodMs(config));
  if (config.screenshotsEnabled !== false) {
    uploadControl.screenshotTimer = setInterval(
      () => void captureAndUploadScreenshot(config),
      screenshotPeriodMs(config),
    );
  }
}

/** Stops the loop at once and tells the server, without waiting, that the agent is offline. */
export function sendOfflineNotice(): void {
  endUploadRun();
  const config = agentStore.getState().config;
  if (!config) return;
  const body: SyncBatch = {
    agentId: config.agentId,
    status: 'offline',
    events: [],
    batchTimestamp: new Date().toISOString(),
  };
  try {
    fetchWithTimeout(
      `${config.serverUrl}${SYNC_PATH}`,
      { method: 'POST', headers: authHeaders(config), body: JSON.stringify(body) },
      OFFLINE_NOTICE_TIMEOUT_MS,
      { readBody: () => false },
    ).catch(() => {
      // the notice is a courtesy: its answer, and any failure, change nothing
    });
  } catch {
    // a request that cannot even start is ignored like its answer
  }
}

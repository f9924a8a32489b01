// The timers of a signed-in dashboard: the tracking controller with its sample poll,
// the session clock and the break check. The clock needs no timer: it books its seconds
// from the clock time when they are read or when the idle flag changes. Each follows a few fields of the agent state;
// a burst of state changes made in one go is looked at once, after it is complete, so
// that a session end (tracking off, then the reset) is seen as the reset alone.
import { setTrackingNative } from '../commands';
import { agentStore, type AgentState } from '../state/agentStore';
import type { AgentConfig, BreakScheduleEntry } from '../types';
import { sendOfflineNotice, startUploadLoop } from '../sync/uploadLoop';
import { BREAK_CHECK_PERIOD_MS, checkBreakSchedule } from './breakSchedule';
import { DEFAULT_IDLE_THRESHOLD_S, pollActivity, SAMPLE_PERIOD_MS } from './pollActivity';
import { logger } from '../lib/log';

const log = logger('tracking');

type Timer = ReturnType<typeof setInterval>;

export function idleThresholdOf(config: AgentConfig): number {
  return config.idleThreshold ?? DEFAULT_IDLE_THRESHOLD_S;
}

/** Starts the dashboard's tracking timers; the returned function stops them all. */
export function startTrackingLoops(): () => void {
  let pollTimer: Timer | null = null;
  let breakTimer: Timer | null = null;
  let controllerSeen: { config: AgentConfig | null; isTracking: boolean; isPaused: boolean } | null = null;
  let breakSeen: { isTracking: boolean; schedule: BreakScheduleEntry[] } | null = null;
  let scheduled = false;
  let stopped = false;

  const endRun = () => {
    if (pollTimer === null) return;
    clearInterval(pollTimer);
    pollTimer = null;
    sendOfflineNotice();
  };

  const trackingController = (s: AgentState) => {
    endRun();
    if (!s.config) return;
    if (s.isTracking && !s.isPaused) {
      setTrackingNative(true).catch((e: unknown) => log.error('set_tracking failed:', e));
      startUploadLoop();
      if (!agentStore.getState().sessionStartedAt) agentStore.getState().setSessionStarted();
      const threshold = idleThresholdOf(s.config);
      pollTimer = setInterval(() => void pollActivity(threshold), SAMPLE_PERIOD_MS);
    } else {
      setTrackingNative(false).catch((e: unknown) => log.debug('set_tracking failed:', e));
    }
  };

  const sessionClock = (s: AgentState) => {
    if (s.isTracking && !s.isPaused) s.startClock();
    else s.stopClock();
  };

  const breakCheck = (s: AgentState) => {
    if (breakSeen && breakSeen.isTracking === s.isTracking && breakSeen.schedule === s.breakSchedule) return;
    breakSeen = { isTracking: s.isTracking, schedule: s.breakSchedule };
    if (breakTimer !== null) clearInterval(breakTimer);
    breakTimer = null;
    if (s.isTracking && s.breakSchedule.length > 0) {
      breakTimer = setInterval(() => checkBreakSchedule(), BREAK_CHECK_PERIOD_MS);
      checkBreakSchedule();
    }
  };

  const reconcile = () => {
    scheduled = false;
    if (stopped) return;
    const s = agentStore.getState();
    const seen = controllerSeen;
    if (!seen || seen.config !== s.config || seen.isTracking !== s.isTracking || seen.isPaused !== s.isPaused) {
      controllerSeen = { config: s.config, isTracking: s.isTracking, isPaused: s.isPaused };
      trackingController(s);
    }
    sessionClock(s);
    breakCheck(s);
  };

  const unsubscribe = agentStore.subscribe(() => {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(reconcile);
  });
  reconcile();

  return () => {
    stopped = true;
    unsubscribe();
    agentStore.getState().stopClock();
    if (breakTimer !== null) clearInterval(breakTimer);
    breakTimer = null;
    endRun();
  };
}

import { clearAgentToken, setActivityOwner, setTrackingNative } from '../commands';
import { emptyCounts, withAdded, type NameCounts } from '../lib/nameCounts';
import { createStateContainer, useSlice } from '../lib/stateContainer';
import { deleteSetting, KEY_SESSION } from '../settings';
import { applyThemeMode, saveThemeMode } from '../theme/themeMode';
import type { AnomalyReport, InputStatsSummary } from '../lib/commandTypes';
import type { AgentConfig, BreakScheduleEntry, ThemeMode } from '../types';
import { sessionReactions } from './sessionReactions';
import { logger } from '../lib/log';

const authLog = logger('auth');

export interface AgentFields {
  config: AgentConfig | null;
  isTracking: boolean;
  isPaused: boolean;
  isConnected: boolean;
  isIdle: boolean;
  currentApp: string;
  currentTitle: string;
  currentUrl: string;
  activeDuration: number;
  idleDuration: number;
  pendingActivities: number;
  lastSyncAt: string | null;
  lastHeartbeat: string | null;
  sessionStartedAt: string | null;
  screenshotsTaken: number;
  lastScreenshotAt: string | null;
  todayApps: NameCounts;
  todayUrls: NameCounts;
  darkMode: boolean;
  themeMode: ThemeMode;
  anomalyReport: AnomalyReport | null;
  inputStats: InputStatsSummary;
  anomalyAlerts: string[];
  breakSchedule: BreakScheduleEntry[];
  isOnBreak: boolean;
  breakEndsAt: string | null;
  currentBreakName: string | null;
  showCloseWarning: boolean;
  signedOutReason: string | null;
  tokenStorageWarning: string | null;
}

/**
 * The running part of the session clock, kept beside the fields: while a run lasts, the clock
 * instant (see `clockNow`) up to which its seconds are booked into the two durations; null while
 * the clock stands. The seconds after the mark belong to the idle flag of the moment.
 */
export interface AgentClock {
  clockMark: number | null;
}

export interface AgentActions {
  setConfig(config: AgentConfig): void;
  setTokenStorageWarning(warning: string | null): void;
  sessionEnded(reason: string): void;
  setTracking(tracking: boolean): void;
  setPaused(paused: boolean): void;
  setConnected(connected: boolean): void;
  setIdle(idle: boolean): void;
  setCurrentWindow(app: string, title: string, url?: string): void;
  incrementActive(): void;
  incrementIdle(): void;
  /** Starts the session clock unless it runs. */
  startClock(): void;
  /** Books the whole seconds run so far and stops the session clock. */
  stopClock(): void;
  /** Books the whole seconds run so far into the duration of the current idle flag. */
  settleClock(): void;
  adjustIdleRetro(seconds: number): void;
  setPendingActivities(count: number): void;
  setSynced(): void;
  setHeartbeat(): void;
  setSessionStarted(): void;
  incrementScreenshots(): void;
  setLastScreenshot(): void;
  trackApp(name: string, seconds: number): void;
  trackUrl(url: string, seconds: number): void;
  setAnomalyReport(report: AnomalyReport | null): void;
  setInputStats(stats: InputStatsSummary): void;
  setBreakSchedule(schedule: BreakScheduleEntry[]): void;
  setOnBreak(on: boolean, name?: string | null, endsAt?: string | null): void;
  setCloseWarning(show: boolean): void;
  setThemeMode(mode: ThemeMode, persist?: boolean): void;
  logout(): void;
}

export type AgentState = AgentFields & AgentClock & AgentActions;

export const CLOCK_PERIOD_MS = 1_000;

/** The session clock's time in milliseconds: monotonic, and still while the computer sleeps. */
export function clockNow(): number {
  return performance.now();
}

/** The whole clock seconds after the mark, none when the clock stands. */
export function pendingClockSeconds(clockMark: number | null, now: number): number {
  return clockMark === null ? 0 : Math.max(0, Math.floor((now - clockMark) / CLOCK_PERIOD_MS));
}

/** The active and idle seconds of the session at the given clock time. */
export function sessionSeconds(
  s: Pick<AgentState, 'activeDuration' | 'idleDuration' | 'isIdle' | 'clockMark'>,
  now: number = clockNow(),
): { active: number; idle: number } {
  const pending = pendingClockSeconds(s.clockMark, now);
  return s.isIdle
    ? { active: s.activeDuration, idle: s.idleDuration + pending }
    : { active: s.activeDuration + pending, idle: s.idleDuration };
}

export function initialFields(): AgentFields {
  return {
    config: null,
    isTracking: false,
    isPaused: false,
    isConnected: false,
    isIdle: false,
    currentApp: '',
    currentTitle: '',
    currentUrl: '',
    activeDuration: 0,
    idleDuration: 0,
    pendingActivities: 0,
    lastSyncAt: null,
    lastHeartbeat: null,
    sessionStartedAt: null,
    screenshotsTaken: 0,
    lastScreenshotAt: null,
    todayApps: emptyCounts(),
    todayUrls: emptyCounts(),
    darkMode: false,
    themeMode: 'system',
    anomalyReport: null,
    inputStats: { keyboardEvents: 0, mouseClicks: 0, mouseMovements: 0 },
    anomalyAlerts: [],
    breakSchedule: [],
    isOnBreak: false,
    breakEndsAt: null,
    currentBreakName: null,
    showCloseWarning: false,
    signedOutReason: null,
    tokenStorageWarning: null,
  };
}

const now = () => new Date().toISOString();

/**
 * Whose activity events these are: the user's agent on this computer, named by server,
 * workspace and user (the server may issue a new agent id at each sign-in of the same user).
 */
export function activityOwner(config: Pick<AgentConfig, 'serverUrl' | 'tenantId' | 'userEmail'>): string {
  return JSON.stringify([config.serverUrl, config.tenantId, config.userEmail.toLowerCase()]);
}

export const agentStore = createStateContainer<AgentState>((set, get) => ({
  ...initialFields(),
  clockMark: null,

  setConfig: (config) => {
    // The native queue keeps each agent's events apart; it learns whose events come next
    // before anything of this session can push or drain.
    setActivityOwner(activityOwner(config)).catch((e: unknown) => logger('sync').debug('set_activity_owner failed:', e));
    set({ config, isConnected: true, signedOutReason: null });
  },
  setTokenStorageWarning: (tokenStorageWarning) => set({ tokenStorageWarning }),
  sessionEnded: (reason) => {
    get().setTracking(false);
    get().logout();
    set({ signedOutReason: reason });
  },
  setTracking: (isTracking) => set({ isTracking, isPaused: false }),
  setPaused: (isPaused) => set({ isPaused }),
  setConnected: (isConnected) => set({ isConnected }),
  setIdle: (isIdle) => {
    if (isIdle !== get().isIdle) get().settleClock();
    set({ isIdle });
  },
  setCurrentWindow: (currentApp, currentTitle, currentUrl = '') =>
    set({ currentApp, currentTitle, currentUrl }),
  incrementActive: () => set((s) => ({ activeDuration: s.activeDuration + 1 })),
  incrementIdle: () => set((s) => ({ idleDuration: s.idleDuration + 1 })),
  startClock: () => {
    if (get().clockMark === null) set({ clockMark: clockNow() });
  },
  stopClock: () => {
    if (get().clockMark === null) return;
    get().settleClock();
    set({ clockMark: null });
  },
  settleClock: () => {
    const s = get();
    const seconds = pendingClockSeconds(s.clockMark, clockNow());
    if (seconds === 0 || s.clockMark === null) return;
    const clockMark = s.clockMark + seconds * CLOCK_PERIOD_MS;
    set(s.isIdle ? { idleDuration: s.idleDuration + seconds, clockMark } : { activeDuration: s.activeDuration + seconds, clockMark });
  },
  adjustIdleRetro: (seconds) =>
    set((s) => ({
      activeDuration: Math.max(0, s.activeDuration - seconds),
      idleDuration: s.idleDuration + seconds,
    })),
  setPendingActivities: (pendingActivities) => set({ pendingActivities }),
  setSynced: () => set({ lastSyncAt: now() }),
  setHeartbeat: () => set({ lastHeartbeat: now() }),
  setSessionStarted: () => set({ sessionStartedAt: now() }),
  incrementScreenshots: () => set((s) => ({ screenshotsTaken: s.screenshotsTaken + 1 })),
  setLastScreenshot: () => set({ lastScreenshotAt: now() }),
  trackApp: (name, seconds) => set((s) => ({ todayApps: withAdded(s.todayApps, name, seconds) })),
  trackUrl: (url, seconds) => set((s) => ({ todayUrls: withAdded(s.todayUrls, url, seconds) })),
  setAnomalyReport: (anomalyReport) =>
    set((s) => {
      if (anomalyReport === null) return { anomalyReport };
      const alerts = [...s.anomalyAlerts];
      for (const detail of anomalyReport.details) {
        if (!alerts.includes(detail)) alerts.push(detail);
      }
      return { anomalyReport, anomalyAlerts: alerts };
    }),
  setInputStats: (inputStats) => set({ inputStats }),
  setBreakSchedule: (breakSchedule) => set({ breakSchedule }),
  setOnBreak: (isOnBreak, currentBreakName = null, breakEndsAt = null) =>
    set({ isOnBreak, currentBreakName, breakEndsAt }),
  setCloseWarning: (showCloseWarning) => set({ showCloseWarning }),
  setThemeMode: (mode, persist = true) => {
    if (persist) void saveThemeMode(mode);
    set({ themeMode: mode, darkMode: applyThemeMode(mode) });
  },
  logout: () => {
    const { config } = get();
    setTrackingNative(false).catch((e: unknown) => logger('tracking').debug('set_tracking failed:', e));
    if (config && config.apiToken && config.serverUrl) {
      sessionReactions().announceLogout(config.serverUrl, config.apiToken);
    }
    deleteSetting(KEY_SESSION).catch((e: unknown) => authLog.debug('Could not forget the session:', e));
    clearAgentToken().catch((e: unknown) => {
      authLog.error('Could not delete the agent token from the OS keychain:', e);
    });
    const s = get();
    set({
      ...initialFields(),
      clockMark: null,
      darkMode: s.darkMode,
      themeMode: s.themeMode,
      showCloseWarning: s.showCloseWarning,
      signedOutReason: s.signedOutReason,
    });
  },
}));

export function useAgent<S>(selector: (state: AgentState) => S): S {
  return useSlice(agentStore, selector);
}

// Thin wrappers over the native commands the page uses. Each passes its arguments
// through and hands back the pending answer: no retry, no time-out, no logging.
import { invoke } from './native/core';
import type {
  ActiveWindow,
  ActivityEvent,
  AnomalyReport,
  DeviceInfo,
  InputStatsSummary,
  TokenLoadResult,
  TokenSaveResult,
} from './types';

export const getActiveWindow = () => invoke<ActiveWindow>('get_active_window', {});
export const captureScreenshot = (blur: boolean) => invoke<string>('capture_screenshot', { blur });
export const getIdleTime = () => invoke<number>('get_idle_time', {});
export const getDeviceInfo = () => invoke<DeviceInfo>('get_device_info', {});
export const pushActivity = (event: ActivityEvent) => invoke<number>('push_activity', { event });
export const drainActivities = () => invoke<ActivityEvent[]>('drain_activities', {});
export const pendingActivityCount = () => invoke<number>('pending_activity_count', {});
export const settleActivities = () => invoke<null>('settle_activities', {});
export const setActivityOwner = (owner: string) => invoke<null>('set_activity_owner', { owner });
export const setTrackingNative = (tracking: boolean) => invoke<null>('set_tracking', { tracking });
export const recordAppFocus = (appName: string) => invoke<null>('record_app_focus', { appName });
export const checkAnomalies = () => invoke<AnomalyReport>('check_anomalies', {});
export const getInputStats = () => invoke<InputStatsSummary>('get_input_stats', {});
export const saveAgentToken = (token: string) => invoke<TokenSaveResult>('save_agent_token', { token });
export const loadAgentToken = () => invoke<TokenLoadResult>('load_agent_token', {});
export const clearAgentToken = () => invoke<null>('clear_agent_token', {});

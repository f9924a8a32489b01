// Thin wrappers over the native commands the page uses. Each passes its arguments
// through and hands back the pending answer: no retry, no time-out, no logging.
// Names, arguments and answers are typed by the declaration the native build writes from
// its command rows (lib/commandTypes.ts).
import type { NativeCommands } from './lib/commandTypes';
import { invoke as invokeNative } from './native/core';

type Name = keyof NativeCommands;

function invoke<K extends Name>(name: K, args: NativeCommands[K]['args']): Promise<NativeCommands[K]['answer']> {
  return invokeNative<NativeCommands[K]['answer']>(name, args);
}

export const getActiveWindow = () => invoke('get_active_window', {});
export const captureScreenshot = (blur: boolean) => invoke('capture_screenshot', { blur });
export const getIdleTime = () => invoke('get_idle_time', {});
export const getDeviceInfo = () => invoke('get_device_info', {});
export const pushActivity = (event: NativeCommands['push_activity']['args']['event']) =>
  invoke('push_activity', { event });
export const drainActivities = () => invoke('drain_activities', {});
export const pendingActivityCount = () => invoke('pending_activity_count', {});
export const settleActivities = () => invoke('settle_activities', {});
export const setActivityOwner = (owner: string) => invoke('set_activity_owner', { owner });
export const setTrackingNative = (tracking: boolean) => invoke('set_tracking', { tracking });
export const recordAppFocus = (appName: string) => invoke('record_app_focus', { appName });
export const checkAnomalies = () => invoke('check_anomalies', {});
export const getInputStats = () => invoke('get_input_stats', {});
export const saveAgentToken = (token: string) => invoke('save_agent_token', { token });
export const loadAgentToken = () => invoke('load_agent_token', {});
export const clearAgentToken = () => invoke('clear_agent_token', {});

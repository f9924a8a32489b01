import { beforeEach, describe, expect, it } from 'vitest';
import * as commands from '../src/commands';
import { eventModule, openerModule, storeModule, windowModule } from '../src/native/modules';
import { invoke, NO_BRIDGE } from '../src/native/core';
import { installFakeBridge, type FakeBridge } from '../fake/desk';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

const event = { event_type: 'app_usage', app_name: 'Editor', window_title: 't', url: null, duration_seconds: 10, timestamp: 'x', metadata: null };

describe('native command wrappers', () => {
  it.each([
    [() => commands.getActiveWindow(), 'get_active_window', {}],
    [() => commands.captureScreenshot(true), 'capture_screenshot', { blur: true }],
    [() => commands.getIdleTime(), 'get_idle_time', {}],
    [() => commands.getDeviceInfo(), 'get_device_info', {}],
    [() => commands.pushActivity(event), 'push_activity', { event }],
    [() => commands.drainActivities(), 'drain_activities', {}],
    [() => commands.pendingActivityCount(), 'pending_activity_count', {}],
    [() => commands.setActivityOwner('["s","t","u"]'), 'set_activity_owner', { owner: '["s","t","u"]' }],
    [() => commands.setTrackingNative(false), 'set_tracking', { tracking: false }],
    [() => commands.recordAppFocus('Editor'), 'record_app_focus', { appName: 'Editor' }],
    [() => commands.checkAnomalies(), 'check_anomalies', {}],
    [() => commands.getInputStats(), 'get_input_stats', {}],
    [() => commands.saveAgentToken('tok'), 'save_agent_token', { token: 'tok' }],
    [() => commands.loadAgentToken(), 'load_agent_token', {}],
    [() => commands.clearAgentToken(), 'clear_agent_token', {}],
  ])('%#: calls %s with its argument object', async (call, name, args) => {
    bridge.answerOffType(name, 42);
    await expect(call()).resolves.toBe(42);
    expect(bridge.calls).toEqual([{ name, args }]);
  });

  it('passes a native failure through as the rejection, unchanged', async () => {
    bridge.failures.get_idle_time = 'poisoned lock: another task failed inside';
    await expect(commands.getIdleTime()).rejects.toBe('poisoned lock: another task failed inside');
    expect(bridge.calls).toHaveLength(1);
  });

  it('rejects when the page runs without the bridge', async () => {
    delete window.__VELMOR__;
    await expect(invoke('get_idle_time')).rejects.toBe(NO_BRIDGE);
  });
});

describe('page modules', () => {
  it('store: load by path, get distinguishes absent keys, set/delete/save by resource id', async () => {
    const { load } = await storeModule();
    const store = await load('agent-config.json', { autoSave: false });
    await store.set('themeMode', 'dark');
    expect(await store.get('themeMode')).toBe('dark');
    expect(await store.get('missing')).toBeUndefined();
    expect(await store.delete('themeMode')).toBe(true);
    await store.save();
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ['plugin:store|load', { path: 'agent-config.json', options: { autoSave: false } }],
      ['plugin:store|set', { rid: 1, key: 'themeMode', value: 'dark' }],
      ['plugin:store|get', { rid: 1, key: 'themeMode' }],
      ['plugin:store|get', { rid: 1, key: 'missing' }],
      ['plugin:store|delete', { rid: 1, key: 'themeMode' }],
      ['plugin:store|save', { rid: 1 }],
    ]);
  });

  it('window, opener and event modules name their plugin operations', async () => {
    bridge.answers['plugin:window|hide'] = null;
    bridge.answers['plugin:window|close'] = null;
    bridge.answers['plugin:window|inner_size'] = { width: 380, height: 640 };
    bridge.answers['plugin:shell|open'] = null;
    bridge.answers['plugin:event|emit'] = null;
    const win = (await windowModule()).getCurrentWindow();
    await win.hide();
    await win.close();
    expect(await win.innerSize()).toEqual({ width: 380, height: 640 });
    await (await openerModule()).openUrl('https://portal.example');
    await (await eventModule()).emit('page-ready');
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ['plugin:window|hide', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
      ['plugin:window|inner_size', { label: 'main' }],
      ['plugin:shell|open', { path: 'https://portal.example' }],
      ['plugin:event|emit', { event: 'page-ready', payload: null }],
    ]);
  });
});

// A fake desktop behind the fake bridge: a native activity queue with its commands,
// an idle clock, the window in front, input statistics and anomaly reports, a
// screenshot, and native events that the test can emit.
import type { ActiveWindow, ActivityEvent, AnomalyReport, InputStatsSummary } from '../../src/types';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

export interface FakeDesk {
  bridge: FakeBridge;
  queue: ActivityEvent[];
  idleSeconds: number;
  window: ActiveWindow;
  stats: InputStatsSummary;
  report: AnomalyReport;
  image: string;
  /** Calls the listeners of a native event, as the shell would. */
  emit(event: string): void;
  listeners(event: string): number;
}

export const quietReport = (): AnomalyReport => ({
  repetitive_input: false,
  no_app_switch: false,
  mouse_no_clicks: false,
  details: [],
});

export function installFakeDesk(settings: Record<string, unknown> = {}): FakeDesk {
  const handlers = new Map<string, Set<(e: { event: string; id: number; payload: unknown }) => void>>();
  const desk: FakeDesk = {
    bridge: undefined as unknown as FakeBridge,
    queue: [],
    idleSeconds: 0,
    window: { app_name: 'Editor', title: 'notes.txt - Editor', url: null, timestamp: '2026-01-01T00:00:00+00:00' },
    stats: { keyboardEvents: 0, mouseClicks: 0, mouseMovements: 0 },
    report: quietReport(),
    image: 'iVBORw0KGgo=',
    emit(event) {
      for (const h of handlers.get(event) ?? []) h({ event, id: 1, payload: null });
    },
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
  desk.bridge = installFakeBridge(settings, {
    get_idle_time: () => desk.idleSeconds,
    get_active_window: () => structuredClone(desk.window),
    get_input_stats: () => ({ ...desk.stats }),
    check_anomalies: () => structuredClone(desk.report),
    record_app_focus: null,
    push_activity: (args: Record<string, unknown>) => {
      desk.queue.push(structuredClone(args.event) as ActivityEvent);
      return desk.queue.length;
    },
    drain_activities: () => desk.queue.splice(0),
    pending_activity_count: () => desk.queue.length,
    settle_activities: null,
    capture_screenshot: () => desk.image,
    'plugin:window|hide': null,
    'plugin:window|close': null,
    'plugin:shell|open': null,
  });
  window.__VELMOR__!.listen = async (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return async () => {
      handlers.get(event)?.delete(handler);
    };
  };
  return desk;
}

/** An activity event as the tracking poll writes it. */
export function sampleEvent(overrides: Partial<ActivityEvent> = {}): ActivityEvent {
  return {
    event_type: 'app_usage',
    app_name: 'Editor',
    window_title: 'notes.txt - Editor',
    url: null,
    duration_seconds: 10,
    timestamp: '2026-03-02T09:00:00.000Z',
    metadata: null,
    ...overrides,
  };
}

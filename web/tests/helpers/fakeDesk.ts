// A fake desktop behind the fake bridge: a native activity queue with its commands,
// an idle clock, the window in front, input statistics and anomaly reports, a
// screenshot, and native events that the test can emit.
import type { ActiveWindow, ActivityEvent, AnomalyReport, InputStatsSummary } from '../../src/types';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

export interface FakeDesk {
  bridge: FakeBridge;
  /** The current owner's queue (see `set_activity_owner`). */
  queue: ActivityEvent[];
  /** Each owner's queue; the current one is `queue`. */
  queueOf(owner: string): ActivityEvent[];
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
  // As the native queue: one queue per owner, and the last drained batch in flight until the page
  // settles it; an event pushed back that is the batch's next one goes home to the batch's owner.
  const queues = new Map<string, ActivityEvent[]>();
  let owner = '';
  let inFlight: { owner: string; events: ActivityEvent[]; returned: number } | null = null;
  const desk: FakeDesk = {
    bridge: undefined as unknown as FakeBridge,
    queue: [],
    queueOf: (name) => (name === owner ? desk.queue : (queues.get(name) ?? [])),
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
      const event = structuredClone(args.event) as ActivityEvent;
      const next = inFlight?.events[inFlight.returned];
      if (inFlight && next && JSON.stringify(next) === JSON.stringify(event)) {
        inFlight.returned += 1;
        const home = desk.queueOf(inFlight.owner);
        if (inFlight.owner !== owner) queues.set(inFlight.owner, home);
        home.push(event);
        return home.length;
      }
      desk.queue.push(event);
      return desk.queue.length;
    },
    drain_activities: () => {
      const events = desk.queue.splice(0);
      inFlight = { owner, events: structuredClone(events), returned: 0 };
      return events;
    },
    pending_activity_count: () => desk.queue.length,
    settle_activities: () => {
      inFlight = null;
      return null;
    },
    set_activity_owner: (args: Record<string, unknown>) => {
      const next = String(args.owner);
      if (next === owner) return null;
      // Events queued before any owner was named belong to the first one named.
      if (owner !== '') {
        queues.set(owner, desk.queue);
        desk.queue = queues.get(next) ?? [];
      }
      queues.delete(next);
      owner = next;
      return null;
    },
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

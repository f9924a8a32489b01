// The one stand-in for the shell's bridge, used by the page's tests and by the preview (the page
// in a plain browser or web view, see preview.ts). Two levels:
// - `installFakeBridge`: native commands answered from a table, the store plugin over in-memory
//   files, native events the caller can emit, every call recorded in order; a command the
//   table does not answer rejects with "unknown command NAME".
// - `installFakeDesk`: the same bridge with a desktop behind it: a native activity queue with its
//   commands, an idle clock, the window in front, input statistics and anomaly reports, a
//   screenshot, and the window and opener operations.
// Every command name the fake answers is a native command's (web/tests/commandNames.test.ts), and
// every answer it gives a native command has the type the native build declares for that
// command's answer (src/lib/commandTypes.ts): the page's type check refuses any other.
import type { Bridge, BridgeEvent } from '../src/native/core';
import type {
  ActiveWindow,
  ActivityEvent,
  AnomalyReport,
  InputStatsSummary,
  NativeCommands,
} from '../src/lib/commandTypes';

type NativeName = keyof NativeCommands;

/** A function of the call's arguments that gives the answer to the native command `K` (at once,
 *  or later through a promise). */
export type AnswerFunction<K extends NativeName> = (
  args: NativeCommands[K]['args'],
) => NativeCommands[K]['answer'] | Promise<NativeCommands[K]['answer']>;

/** The fake's answer to the native command `K`: the answer itself, or a function that gives it. */
export type NativeAnswer<K extends NativeName> = NativeCommands[K]['answer'] | AnswerFunction<K>;

/** The fake's answer to a plugin operation ("plugin:window|hide"), which no command row types. */
export type PluginAnswer = unknown | ((args: Record<string, unknown>) => unknown);

/** The fake's answers by name: native commands typed by their declared answers, plugin
 *  operations untyped; any other name is refused by the type check. */
export type Answers = { [K in NativeName]?: NativeAnswer<K> } & { [name: `plugin:${string}`]: PluginAnswer };

export interface FakeBridge {
  calls: { name: string; args: Record<string, unknown> }[];
  /** Current (unsaved included) contents of each store file. */
  files: Map<string, Map<string, unknown>>;
  /** What each store file held at its last save. */
  saved: Map<string, Record<string, unknown>>;
  answers: Answers;
  /** Answers `name` with a value outside its declared type, for the tests of how the page copes
   *  with such an answer (and of wrappers that pass any answer through). */
  answerOffType(name: string, answer: unknown): void;
  /** Names whose call rejects with the given text. */
  failures: Record<string, string>;
  names(): string[];
  settings(): Record<string, unknown>;
  /** Calls the listeners of a native event, as the shell would. */
  emit(event: string, payload?: unknown): void;
  listeners(event: string): number;
}

const BRIDGE_ANSWERS: Answers = {
  get_device_info: { hostname: 'desk-7', os: 'linux', arch: 'x86_64' },
  save_agent_token: { persisted: true, warning: null },
  load_agent_token: { token: null, warning: null },
  clear_agent_token: null,
  set_tracking: null,
};

export function installFakeBridge(settings: Record<string, unknown> = {}, answers: Answers = {}): FakeBridge {
  const files = new Map<string, Map<string, unknown>>();
  const rids = new Map<number, string>();
  const saved = new Map<string, Record<string, unknown>>();
  const handlers = new Map<string, Set<(e: BridgeEvent) => void>>();
  files.set('agent-config.json', new Map(Object.entries(structuredClone(settings))));

  const fake: FakeBridge = {
    calls: [],
    files,
    saved,
    answers: { ...BRIDGE_ANSWERS, ...answers },
    answerOffType(name, answer) {
      (fake.answers as Record<string, unknown>)[name] = answer;
    },
    failures: {},
    names: () => fake.calls.map((c) => c.name),
    settings: () => Object.fromEntries(files.get('agent-config.json') ?? []),
    emit(event, payload = null) {
      for (const h of handlers.get(event) ?? []) h({ event, id: 1, payload });
    },
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };

  const storeOp = (op: string, args: Record<string, unknown>): unknown => {
    if (op === 'load') {
      const path = String(args.path);
      if (!files.has(path)) files.set(path, new Map());
      const rid = rids.size + 1;
      rids.set(rid, path);
      return rid;
    }
    const path = rids.get(Number(args.rid));
    if (path === undefined) throw 'unknown resource id';
    const file = files.get(path)!;
    const key = String(args.key);
    switch (op) {
      case 'get':
        return file.has(key) ? [structuredClone(file.get(key)), true] : [null, false];
      case 'set':
        file.set(key, structuredClone(args.value));
        return null;
      case 'has':
        return file.has(key);
      case 'delete':
        return file.delete(key);
      case 'save':
        saved.set(path, structuredClone(Object.fromEntries(file)));
        return null;
      default:
        throw `unsupported store operation ${op}`;
    }
  };

  const bridge: Bridge = {
    async invoke(name, args = {}) {
      fake.calls.push({ name, args: structuredClone(args) });
      await Promise.resolve();
      if (name in fake.failures) throw fake.failures[name];
      if (name.startsWith('plugin:store|')) return storeOp(name.slice('plugin:store|'.length), args);
      if (!(name in fake.answers)) throw `unknown command ${name}`;
      const answer: unknown = (fake.answers as Record<string, unknown>)[name];
      return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
    },
    async listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return async () => {
        handlers.get(event)?.delete(handler);
      };
    },
  };
  window.__VELMOR__ = bridge;
  return fake;
}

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

/** The desk's answers come after the bridge's; `answers` (as the preview's windows) go last. */
export function installFakeDesk(settings: Record<string, unknown> = {}, answers: Answers = {}): FakeDesk {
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
    emit: (event) => desk.bridge.emit(event),
    listeners: (event) => desk.bridge.listeners(event),
  };
  desk.bridge = installFakeBridge(settings, {
    get_idle_time: () => desk.idleSeconds,
    get_active_window: () => structuredClone(desk.window),
    get_input_stats: () => ({ ...desk.stats }),
    check_anomalies: () => structuredClone(desk.report),
    record_app_focus: null,
    push_activity: (args) => {
      const event = structuredClone(args.event);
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
    set_activity_owner: (args) => {
      const next = args.owner;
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
    ...answers,
  });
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

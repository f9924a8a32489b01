// A stand-in for the shell's bridge: native commands answered from a table and the
// store plugin over in-memory files, with every call recorded in order.
import type { Bridge } from '../../src/native/core';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeBridge {
  calls: { name: string; args: Record<string, unknown> }[];
  /** Current (unsaved included) contents of each store file. */
  files: Map<string, Map<string, unknown>>;
  /** What each store file held at its last save. */
  saved: Map<string, Record<string, unknown>>;
  answers: Record<string, Answer>;
  /** Names whose call rejects with the given text. */
  failures: Record<string, string>;
  names(): string[];
  settings(): Record<string, unknown>;
}

const DEFAULT_ANSWERS: Record<string, Answer> = {
  get_device_info: { hostname: 'desk-7', os: 'linux', arch: 'x86_64' },
  save_agent_token: { persisted: true, warning: null },
  load_agent_token: { token: null, warning: null },
  clear_agent_token: null,
  set_tracking: null,
};

export function installFakeBridge(
  settings: Record<string, unknown> = {},
  answers: Record<string, Answer> = {},
): FakeBridge {
  const files = new Map<string, Map<string, unknown>>();
  const rids = new Map<number, string>();
  const saved = new Map<string, Record<string, unknown>>();
  files.set('agent-config.json', new Map(Object.entries(structuredClone(settings))));

  const fake: FakeBridge = {
    calls: [],
    files,
    saved,
    answers: { ...DEFAULT_ANSWERS, ...answers },
    failures: {},
    names: () => fake.calls.map((c) => c.name),
    settings: () => Object.fromEntries(files.get('agent-config.json') ?? []),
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
      const answer = fake.answers[name];
      return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
    },
    async listen() {
      return async () => {};
    },
  };
  window.__VELMOR__ = bridge;
  return fake;
}

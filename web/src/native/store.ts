import { invoke } from './core';

export interface StoreOptions {
  /** Milliseconds between a change and the automatic save; true means 100, false turns it off. */
  autoSave?: number | boolean;
}

/** One JSON key-value file of the shell's store plugin. */
export class Store {
  constructor(readonly rid: number) {}

  private call<T>(operation: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:store|${operation}`, { rid: this.rid, ...extra });
  }

  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await this.call<[T, boolean]>('get', { key });
    return exists ? value : undefined;
  }
  async set(key: string, value: unknown): Promise<void> {
    await this.call('set', { key, value });
  }
  has(key: string): Promise<boolean> {
    return this.call('has', { key });
  }
  delete(key: string): Promise<boolean> {
    return this.call('delete', { key });
  }
  async clear(): Promise<void> {
    await this.call('clear');
  }
  async reset(): Promise<void> {
    await this.call('reset');
  }
  keys(): Promise<string[]> {
    return this.call('keys');
  }
  values<T>(): Promise<T[]> {
    return this.call('values');
  }
  entries<T>(): Promise<[string, T][]> {
    return this.call('entries');
  }
  length(): Promise<number> {
    return this.call('length');
  }
  async reload(): Promise<void> {
    await this.call('reload');
  }
  async save(): Promise<void> {
    await this.call('save');
  }
}

export async function load(path: string, options?: StoreOptions): Promise<Store> {
  const args: Record<string, unknown> = { path };
  if (options) args.options = options;
  return new Store(await invoke<number>('plugin:store|load', args));
}

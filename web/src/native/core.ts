// The command bridge that the shell injects at document start.

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export interface Bridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __VELMOR__?: Bridge;
  }
}

export const NO_BRIDGE = 'the native bridge is not available';

export function bridge(): Bridge {
  const b = typeof window === 'undefined' ? undefined : window.__VELMOR__;
  if (!b) throw NO_BRIDGE;
  return b;
}

/** Calls a native command or plugin operation; rejects with the native error text. */
export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

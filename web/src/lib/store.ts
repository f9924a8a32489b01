import { useEffect, useState } from 'preact/hooks';

type Listener<T> = (state: T, previous: T) => void;

export interface StoreApi<T> {
  getState(): T;
  /** Merges the given fields into the state (shallowly) and notifies the subscribers. */
  setState(partial: Partial<T> | ((state: T) => Partial<T>)): void;
  subscribe(listener: Listener<T>): () => void;
}

export function createStore<T extends object>(
  init: (set: StoreApi<T>['setState'], get: () => T) => T,
): StoreApi<T> {
  let state: T;
  const listeners = new Set<Listener<T>>();
  const getState = () => state;
  const setState: StoreApi<T>['setState'] = (partial) => {
    const patch = typeof partial === 'function' ? partial(state) : partial;
    const previous = state;
    state = Object.assign({}, state, patch);
    for (const listener of [...listeners]) listener(state, previous);
  };
  const subscribe = (listener: Listener<T>) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  state = init(setState, getState);
  return { getState, setState, subscribe };
}

/** Reads one slice of a store and re-renders the component when that slice changes. */
export function useStore<T extends object, S>(store: StoreApi<T>, selector: (state: T) => S): S {
  const [slice, setSlice] = useState(() => selector(store.getState()));
  useEffect(() => {
    const update = () => {
      const next = selector(store.getState());
      setSlice((current) => (Object.is(current, next) ? current : next));
    };
    update();
    return store.subscribe(update);
    // The selector is expected to be stable in meaning; re-subscribe only per store.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store]);
  return slice;
}

import { useEffect, useState } from 'preact/hooks';
import { onPageVisibility, pageHidden } from './pageVisibility';

type Listener<T> = (state: T, previous: T) => void;

/** One piece of page state with its subscribers (not a key-value file: that is native/store). */
export interface StateContainer<T> {
  getState(): T;
  /** Merges the given fields into the state (shallowly) and notifies the subscribers. */
  setState(partial: Partial<T> | ((state: T) => Partial<T>)): void;
  subscribe(listener: Listener<T>): () => void;
}

export function createStateContainer<T extends object>(
  init: (set: StateContainer<T>['setState'], get: () => T) => T,
): StateContainer<T> {
  let state: T;
  const listeners = new Set<Listener<T>>();
  const getState = () => state;
  const setState: StateContainer<T>['setState'] = (partial) => {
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

/**
 * Reads one slice of a container and re-renders the component when that slice changes. While
 * the page is hidden the changes wait; the slice is read afresh when the page is shown again.
 */
export function useSlice<T extends object, S>(container: StateContainer<T>, selector: (state: T) => S): S {
  const [slice, setSlice] = useState(() => selector(container.getState()));
  useEffect(() => {
    let stale = false;
    const update = () => {
      if (pageHidden()) {
        stale = true;
        return;
      }
      stale = false;
      const next = selector(container.getState());
      setSlice((current) => (Object.is(current, next) ? current : next));
    };
    update();
    const stopVisibility = onPageVisibility((hidden) => {
      if (!hidden && stale) update();
    });
    const unsubscribe = container.subscribe(update);
    return () => {
      stopVisibility();
      unsubscribe();
    };
    // The selector is expected to be stable in meaning; re-subscribe only per container.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [container]);
  return slice;
}

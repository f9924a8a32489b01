// Whether the page can be seen: a window hidden to the tray or minimised hides it. Screens
// skip their updates meanwhile and catch up when the page is shown again.

type Listener = (hidden: boolean) => void;

const listeners = new Set<Listener>();
let listening = false;

export function pageHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}

function onChange() {
  const hidden = pageHidden();
  for (const listener of [...listeners]) listener(hidden);
}

/** Calls the listener at each change of the page's visibility; returns the unsubscribe. */
export function onPageVisibility(listener: Listener): () => void {
  if (!listening && typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', onChange);
    listening = true;
  }
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

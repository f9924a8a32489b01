import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { setTrackingNative } from '../../commands';
import { windowModule } from '../../native/modules';
import { agentStore } from '../../state/agentStore';
import { AlertIcon } from '../icons';
import { logger } from '../../lib/log';

const log = logger('tracking');

export async function stopAndClose(): Promise<void> {
  const store = agentStore.getState();
  store.setCloseWarning(false);
  store.setTracking(false);
  await setTrackingNative(false).catch((e: unknown) => log.debug('set_tracking failed:', e));
  try {
    await (await windowModule()).getCurrentWindow().close();
  } catch {
    // the close guard decides; nothing to show
  }
}

export async function minimizeToTray(): Promise<void> {
  agentStore.getState().setCloseWarning(false);
  try {
    await (await windowModule()).getCurrentWindow().hide();
  } catch {
    // the window stays as it is
  }
}

/**
 * The rest of the window is inert behind the dialog and the page keeps Tab among the dialog's
 * buttons (see `keepFocusInPage`); here Escape does nothing, and a focus that lands elsewhere
 * comes back to `home`. Listens on the document before anything below it.
 */
function useFocusTrap(panel: { current: HTMLElement | null }, home: { current: HTMLElement | null }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && panel.current) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const onFocus = (e: FocusEvent) => {
      const root = panel.current;
      if (root && e.target instanceof Node && !root.contains(e.target)) home.current?.focus();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocus, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocus, true);
    };
  }, [panel, home]);
}

/** Asked when the window is closed while tracking runs: stop and close, or hide to the tray. */
export function CloseWarning() {
  const minimize = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, minimize);
  // Focused as soon as the panel is in the document, before it is painted. The ring shows
  // even when the last input was the pointer: the keyboard now acts on this button.
  useLayoutEffect(() => {
    minimize.current?.focus({ focusVisible: true } as FocusOptions);
  }, []);
  return (
    <div
      class="fixed inset-0 z-50 flex animate-fade-in items-center justify-center bg-overlay/60 p-4"
      // A press outside the buttons (on the dimmed area or the panel's text) leaves the focus
      // where it is; the dialog closes only through its buttons.
      onMouseDown={(e) => {
        if (!(e.target instanceof Element && e.target.closest('button'))) e.preventDefault();
      }}
    >
      <div
        ref={panel}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="close-warning-title"
        aria-describedby="close-warning-text"
        class="w-full max-w-[320px] animate-scale-in rounded-xl border border-border bg-card p-5 elevation-overlay"
      >
        <div class="flex items-center gap-3">
          <span class="flex size-10 shrink-0 items-center justify-center rounded-full bg-warning-soft text-warning">
            <AlertIcon size={20} />
          </span>
          <div>
            <h2 id="close-warning-title" class="text-sm font-semibold">
              Tracking active
            </h2>
            <p class="text-xs text-muted-foreground">Session is still in progress</p>
          </div>
        </div>
        <p id="close-warning-text" class="mt-3 text-xs leading-relaxed text-muted-foreground">
          You are currently being tracked. Closing the window will minimize the agent to the system tray. Tracking
          will continue in the background.
        </p>
        <div class="mt-4 flex gap-2">
          <button
            type="button"
            onClick={() => void stopAndClose()}
            class="flex-1 whitespace-nowrap rounded-md border border-border bg-card px-2 py-2 text-xs font-medium hover:bg-accent"
          >
            Stop &amp; close
          </button>
          <button
            type="button"
            ref={minimize}
            data-autofocus
            onClick={() => void minimizeToTray()}
            class="flex-1 whitespace-nowrap rounded-md bg-action px-2 py-2 text-xs font-semibold text-action-foreground hover:bg-action-hover hover:text-action-hover-foreground"
          >
            Minimize to tray
          </button>
        </div>
      </div>
    </div>
  );
}

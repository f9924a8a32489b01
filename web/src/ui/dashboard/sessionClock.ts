// The dashboard's view of the session clock. One timer, shared by everything that shows a
// clock figure, wakes the page on the clock's second boundaries while a run lasts and the
// page is shown; a hidden page gets no wake-ups and reads the right time when shown again.
import { useEffect, useState } from 'preact/hooks';
import { onPageVisibility, pageHidden } from '../../lib/pageVisibility';
import { CLOCK_PERIOD_MS, clockNow, sessionSeconds, useAgent } from '../../state/agentStore';

/** How long after a second boundary the timer fires, so that the new second is surely there. */
const BOUNDARY_SLACK_MS = 5;

const listeners = new Set<() => void>();
let mark: number | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let stopVisibility: (() => void) | null = null;

function cancel() {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function schedule() {
  cancel();
  if (mark === null || listeners.size === 0 || pageHidden()) return;
  const intoSecond = (((clockNow() - mark) % CLOCK_PERIOD_MS) + CLOCK_PERIOD_MS) % CLOCK_PERIOD_MS;
  timer = setTimeout(tick, CLOCK_PERIOD_MS - intoSecond + BOUNDARY_SLACK_MS);
}

function tick() {
  timer = null;
  for (const listener of [...listeners]) listener();
  schedule();
}

function follow(clockMark: number, listener: () => void): () => void {
  listeners.add(listener);
  if (mark !== clockMark) {
    mark = clockMark;
    schedule();
  } else if (timer === null) {
    schedule();
  }
  stopVisibility ??= onPageVisibility((hidden) => {
    if (hidden) cancel();
    else tick();
  });
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) {
      cancel();
      mark = null;
      stopVisibility?.();
      stopVisibility = null;
    }
  };
}

/** Re-renders the component on each second of the running clock while the page is shown. */
function useClockSeconds(clockMark: number | null): void {
  const [, setSecond] = useState(0);
  useEffect(() => {
    if (clockMark === null) return undefined;
    return follow(clockMark, () => setSecond((n) => n + 1));
  }, [clockMark]);
}

/** The session's active and idle seconds as of now, kept current while the clock runs. */
export function useSessionClock(): { active: number; idle: number } {
  const activeDuration = useAgent((s) => s.activeDuration);
  const idleDuration = useAgent((s) => s.idleDuration);
  const isIdle = useAgent((s) => s.isIdle);
  const clockMark = useAgent((s) => s.clockMark);
  useClockSeconds(clockMark);
  return sessionSeconds({ activeDuration, idleDuration, isIdle, clockMark });
}

import { agentStore, useAgent } from '../../state/agentStore';
import { activeShare, formatClock, formatShortDuration, runStateOf, type RunState } from './format';
import { ClockIcon, PauseIcon, PlayIcon, StopIcon } from './icons';
import { useSessionClock } from './sessionClock';

const CARD_COLOURS: Record<RunState, string> = {
  running: 'border-success',
  paused: 'border-warning',
  break: 'border-info',
  stopped: 'border-border',
};
const STRIPE_COLOURS: Record<RunState, string> = {
  running: 'bg-success',
  paused: 'bg-warning',
  break: 'bg-info',
  stopped: 'bg-border',
};
const CHIPS: Record<RunState, { label: string; chip: string; dot: string }> = {
  running: { label: 'Tracking', chip: 'bg-success-soft text-success', dot: 'bg-success' },
  paused: { label: 'Paused', chip: 'bg-warning-soft text-warning', dot: 'bg-warning' },
  break: { label: 'On break', chip: 'bg-info-soft text-info', dot: 'bg-info' },
  stopped: { label: 'Not tracking', chip: 'bg-muted text-muted-foreground', dot: 'bg-subtle-foreground' },
};

// The parts that move with the clock's seconds are small components of their own, so that a
// second redraws them and not the card around them.

/**
 * The running dot pulses with the session clock: it dims on every other second. A CSS
 * animation would repaint the window at the display's frame rate for as long as tracking
 * runs, which costs the web view most of a core without a GPU.
 */
function PulseDot({ colour }: { colour: string }) {
  const { active, idle } = useSessionClock();
  const dimmed = (active + idle) % 2 === 1;
  return (
    <span
      class={`size-1.5 rounded-full ${colour} ${dimmed ? 'opacity-40 motion-reduce:opacity-100' : ''}`}
      aria-hidden="true"
      data-pulse={dimmed ? 'dim' : 'bright'}
    />
  );
}

function SessionFigures() {
  const { active, idle } = useSessionClock();
  return (
    <>
      <p class="font-mono text-4xl font-semibold [font-variant-numeric:tabular-nums]" data-testid="session-total">
        {formatClock(active + idle)}
      </p>
      <p class="mt-1 flex items-center justify-center gap-1 text-2xs text-muted-foreground [font-variant-numeric:tabular-nums]">
        <span class="size-1.5 rounded-full bg-success" aria-hidden="true" /> Active {formatClock(active)}
        <span class="ml-2 size-1.5 rounded-full bg-warning" aria-hidden="true" /> Idle {formatClock(idle)}
      </p>
    </>
  );
}

function ShareBar() {
  const { active, idle } = useSessionClock();
  const share = activeShare(active, idle);
  return (
    <div class="mt-3">
      <div
        role="progressbar"
        aria-label="Active share of session"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={share}
        class="h-1.5 rounded-full bg-muted"
      >
        <div class="h-1.5 rounded-full bg-success" style={{ width: `${share}%` }} />
      </div>
      <p class="mt-1 text-center text-2xs text-muted-foreground" data-testid="share-line">
        {`${share}% active · ${formatShortDuration(idle)} idle`}
      </p>
    </div>
  );
}

export function SessionCard() {
  const isTracking = useAgent((s) => s.isTracking);
  const isPaused = useAgent((s) => s.isPaused);
  const isOnBreak = useAgent((s) => s.isOnBreak);
  const breakEndsAt = useAgent((s) => s.breakEndsAt);
  const state = runStateOf({ isTracking, isPaused, isOnBreak });
  const chip = CHIPS[state];
  const toggleLabel = isTracking ? 'Stop tracking' : 'Start tracking';
  const caption = isPaused ? (isOnBreak ? 'On Break' : 'Paused') : 'Session Duration';

  return (
    <section
      aria-label="Tracking session"
      data-run-state={state}
      class={`relative overflow-hidden rounded-xl border bg-card px-4 pb-4 pt-5 elevation-card ${CARD_COLOURS[state]}`}
    >
      <div class={`absolute inset-x-0 top-0 h-1 ${STRIPE_COLOURS[state]}`} aria-hidden="true" />
      <div class="flex justify-center">
        <span
          role="status"
          aria-live="polite"
          class={`flex items-center gap-1.5 rounded-full px-2.5 py-0.5 text-2xs font-semibold ${chip.chip}`}
        >
          {state === 'running' ? (
            <PulseDot colour={chip.dot} />
          ) : (
            <span class={`size-1.5 rounded-full ${chip.dot}`} aria-hidden="true" />
          )}
          {chip.label}
        </span>
      </div>

      {isTracking ? (
        <div class="mt-3 text-center">
          <p class="text-2xs font-medium uppercase tracking-wide text-muted-foreground">{caption}</p>
          <SessionFigures />
        </div>
      ) : (
        <div class="mt-3 text-center">
          <p class="text-2xs font-medium uppercase tracking-wide text-muted-foreground">Ready to Track</p>
          <p class="mt-1 text-lg font-semibold">Start your session</p>
          <p class="text-xs text-muted-foreground">Click the button to begin tracking</p>
        </div>
      )}

      <div class="mt-4 flex flex-col items-center gap-2">
        {/* The tooltip sits beside the button: the desktop's own tooltip opens under the
            pointer, on top of the pause button. */}
        <div class="group relative">
          <button
            type="button"
            aria-label={toggleLabel}
            onClick={() => agentStore.getState().setTracking(!agentStore.getState().isTracking)}
            class={`flex size-14 items-center justify-center rounded-full elevation-card ${
              isTracking
                ? 'bg-destructive text-destructive-foreground'
                : 'bg-action text-action-foreground hover:bg-action-hover hover:text-action-hover-foreground'
            }`}
          >
            {isTracking ? <StopIcon size={22} /> : <PlayIcon size={22} />}
          </button>
          <span
            aria-hidden="true"
            data-testid="toggle-tooltip"
            class="pointer-events-none absolute top-1/2 left-full ml-2 [translate:0_-50%] rounded-md bg-foreground px-2 py-1 text-2xs whitespace-nowrap text-background opacity-0 transition-opacity group-hover:opacity-100 group-hover:delay-500 group-has-focus-visible:opacity-100"
          >
            {toggleLabel}
          </span>
        </div>
        {isTracking && (
          <button
            type="button"
            title={isPaused ? 'Resume tracking' : 'Pause tracking'}
            aria-label={isPaused ? 'Resume tracking' : 'Pause tracking'}
            disabled={isOnBreak}
            onClick={() => {
              const s = agentStore.getState();
              if (!s.isOnBreak) s.setPaused(!s.isPaused);
            }}
            class="flex items-center gap-1 rounded-md border border-border px-3 py-1 text-xs font-medium hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
          >
            {isPaused ? <PlayIcon size={12} /> : <PauseIcon size={12} />}
            {isPaused ? 'Resume' : 'Pause'}
          </button>
        )}
      </div>

      {isTracking && !isPaused && <ShareBar />}

      {isOnBreak && breakEndsAt && (
        <p class="mt-3 flex items-center justify-center gap-1.5 rounded-md bg-info-soft px-2 py-1 text-xs text-info">
          <ClockIcon size={12} />
          {`Break until ${breakEndsAt}`}
        </p>
      )}
    </section>
  );
}

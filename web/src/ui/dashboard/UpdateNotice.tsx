// The header pill and the strip under the header that announce an update offer.
import { useEffect, useState } from 'preact/hooks';
import type { UpdateOffer } from '../../server/release';
import { CrossIcon, DownloadIcon } from './icons';

// The dot pulses by dimming every other second: a CSS animation would repaint the window at the
// display's frame rate for as long as the offer stands, which a web view without a GPU pays for.
function PulsingDot({ class: cls = '' }: { class?: string }) {
  const [dimmed, setDimmed] = useState(false);
  useEffect(() => {
    let timer = 0;
    const tick = () => {
      setDimmed((d) => !d);
      timer = window.setTimeout(tick, 1000);
    };
    timer = window.setTimeout(tick, 1000);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <span
      class={`size-2 shrink-0 rounded-full bg-info ${dimmed ? 'opacity-40 motion-reduce:opacity-100' : ''} ${cls}`}
      aria-hidden="true"
      data-pulse={dimmed ? 'dim' : 'bright'}
    />
  );
}

export function UpdatePill(props: { offer: UpdateOffer; onClick: () => void }) {
  const title = `Update available: version ${props.offer.version}`;
  return (
    <button
      type="button"
      title={title}
      aria-label={`${title}. Show how to update`}
      onClick={props.onClick}
      class="relative flex size-7 shrink-0 items-center justify-center rounded-md bg-info-soft text-info hover:bg-nav-hover"
      data-testid="update-pill"
    >
      <DownloadIcon size={14} />
      <PulsingDot class="absolute right-0 top-0" />
    </button>
  );
}

export function UpdateBanner(props: { offer: UpdateOffer; onOpen: () => void; onDismiss: () => void }) {
  return (
    <div
      role="status"
      class="flex animate-fade-in items-center gap-2 border-b border-border bg-info-soft px-3 py-1.5 text-xs text-info"
      data-testid="update-banner"
    >
      <PulsingDot />
      <p class="min-w-0 flex-1 truncate">
        Version <b>{props.offer.version}</b> is available
      </p>
      <button
        type="button"
        onClick={props.onOpen}
        class="shrink-0 rounded-md px-1.5 py-0.5 font-semibold hover:underline"
      >
        How to update
      </button>
      <button
        type="button"
        aria-label="Hide until the agent restarts"
        title="Hide until the agent restarts"
        onClick={props.onDismiss}
        class="flex size-5 shrink-0 items-center justify-center rounded hover:bg-nav-hover"
      >
        <CrossIcon size={11} />
      </button>
    </div>
  );
}

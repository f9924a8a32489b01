// The header pill and the strip under the header that announce an update offer.
import type { UpdateOffer } from '../../server/release';
import { CrossIcon, DownloadIcon } from './icons';

function PulsingDot({ class: cls = '' }: { class?: string }) {
  return (
    <span class={`relative flex size-2 shrink-0 ${cls}`} aria-hidden="true">
      <span class="absolute inline-flex size-full animate-ping rounded-full bg-info opacity-60" />
      <span class="relative inline-flex size-2 rounded-full bg-info" />
    </span>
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
      <PulsingDot class="absolute -right-0.5 -top-0.5" />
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
        class="shrink-0 rounded-md px-1.5 py-0.5 font-semibold underline-offset-2 hover:underline"
      >
        How to update
      </button>
      <button
        type="button"
        aria-label="Hide until the agent restarts"
        title="Hide until the agent restarts"
        onClick={props.onDismiss}
        class="flex size-5 shrink-0 items-center justify-center rounded hover:bg-info/10"
      >
        <CrossIcon size={11} />
      </button>
    </div>
  );
}

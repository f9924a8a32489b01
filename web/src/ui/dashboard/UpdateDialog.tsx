// How to install an offered update by hand; its buttons open the downloads in the browser.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import type { UpdateOffer } from '../../server/release';
import { AGENT_VERSION } from '../../version';
import { DownloadIcon } from './icons';
import { formatDownloadSize, openInBrowser, updateSteps } from './update';

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * The release date in the local date format. A date without a time is that calendar day
 * wherever the user is (the engine would read it as midnight UTC, a day early west of UTC);
 * a time stamp shows the local day of that instant; any other text shows as it is.
 */
export function formatReleaseDate(text: string): string {
  const day = DATE_ONLY.exec(text);
  if (day) {
    const [year, month, date] = [Number(day[1]), Number(day[2]) - 1, Number(day[3])];
    const local = new Date(2000, 0, 1);
    local.setFullYear(year, month, date);
    const exists = local.getFullYear() === year && local.getMonth() === month && local.getDate() === date;
    return exists ? local.toLocaleDateString() : text;
  }
  const instant = new Date(text);
  return Number.isNaN(instant.getTime()) ? text : instant.toLocaleDateString();
}

export function downloadLabel(offer: UpdateOffer): string {
  const size = offer.size > 0 ? ` · ${formatDownloadSize(offer.size)}` : '';
  return `Download ${offer.label || `v${offer.version}`}${size}`;
}

export function UpdateDialog(props: { offer: UpdateOffer; onClose: () => void }) {
  const { offer, onClose } = props;
  const panel = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    panel.current?.focus();
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div class="fixed inset-0 z-50 flex animate-fade-in items-center justify-center p-4">
      <button
        type="button"
        aria-label="Close"
        tabIndex={-1}
        onClick={onClose}
        class="absolute inset-0 size-full bg-overlay/60"
        data-testid="update-overlay"
      />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-dialog-title"
        tabIndex={-1}
        class="relative max-h-full w-full max-w-[340px] animate-scale-in overflow-y-auto rounded-xl border border-border bg-card p-5 elevation-overlay outline-none"
      >
        <div class="flex items-center gap-3">
          <span class="flex size-10 shrink-0 items-center justify-center rounded-full bg-info-soft text-info">
            <DownloadIcon size={20} />
          </span>
          <div class="min-w-0">
            <h2 id="update-dialog-title" class="text-sm font-semibold">
              Update available
            </h2>
            <p class="text-xs text-muted-foreground" data-testid="update-versions">
              v{AGENT_VERSION} → <b class="text-foreground">v{offer.version}</b>
              {offer.pubDate && ` · ${formatReleaseDate(offer.pubDate)}`}
            </p>
          </div>
        </div>
        {offer.notes && (
          <div class="mt-3 rounded-md border border-border bg-muted p-2.5" data-testid="update-notes">
            <h3 class="text-2xs font-semibold text-muted-foreground">What's new</h3>
            <p class="mt-1 text-xs" style={{ whiteSpace: 'pre-line' }}>
              {offer.notes}
            </p>
          </div>
        )}
        <h3 class="mt-3 text-xs font-semibold">How to update</h3>
        <ol class="mt-1.5 flex flex-col gap-1.5" data-testid="update-steps">
          {updateSteps(offer.os).map((step, i) => (
            <li key={i} class="flex gap-2 text-xs">
              <span class="flex size-4 shrink-0 items-center justify-center rounded-full bg-info-soft text-2xs font-bold text-info">
                {i + 1}
              </span>
              <span>{step}</span>
            </li>
          ))}
        </ol>
        <p class="mt-3 text-2xs text-muted-foreground">
          Tracked time is kept: activity not yet uploaded is sent after the update.
        </p>
        <button
          type="button"
          onClick={() => void openInBrowser(offer.downloadUrl)}
          class="mt-3 flex w-full items-center justify-center gap-1.5 rounded-md bg-action px-2 py-2 text-xs font-semibold text-action-foreground hover:bg-action-hover hover:text-action-hover-foreground"
        >
          <DownloadIcon size={13} />
          {downloadLabel(offer)}
        </button>
        <div class="mt-2 flex gap-2">
          <button
            type="button"
            onClick={() => void openInBrowser(offer.pageUrl)}
            class="flex-1 rounded-md border border-border bg-card px-2 py-1.5 text-xs font-medium hover:bg-accent"
          >
            All downloads
          </button>
          <button
            type="button"
            onClick={onClose}
            class="flex-1 rounded-md border border-border bg-card px-2 py-1.5 text-xs font-medium hover:bg-accent"
          >
            Later
          </button>
        </div>
      </div>
    </div>
  );
}

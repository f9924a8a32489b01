import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { eventModule } from '../native/modules';
import { DEFAULT_SERVER_URL } from '../server/connection';
import { agentStore, useAgent } from '../state/agentStore';
import { startTrackingLoops } from '../tracking/trackingLoops';
import { AGENT_VERSION } from '../version';
import { CloseWarning } from './dashboard/CloseWarning';
import { DashboardHeader } from './dashboard/DashboardHeader';
import {
  activeShare,
  formatClock,
  formatCountdown,
  formatLastSync,
  formatSessionStart,
  formatShortDuration,
  secondsToNextScreenshot,
  siteFromUrl,
  siteTotals,
  topEntries,
  uploadMinutes,
} from './dashboard/format';
import { BarChartIcon, CalendarIcon, CameraIcon, GlobeIcon, GridIcon, RefreshIcon } from './dashboard/icons';
import { SessionCard } from './dashboard/SessionCard';
import { useSessionClock } from './dashboard/sessionClock';
import { StatTile } from './dashboard/StatTile';
import { SummaryRow, type SummaryRowProps } from './dashboard/SummaryRow';
import { TopList } from './dashboard/TopList';
import { releaseCheck } from './dashboard/releaseCheck';
import { UpdateDialog } from './dashboard/UpdateDialog';
import { UpdateBanner, UpdatePill } from './dashboard/UpdateNotice';
import { useFocusOnShow } from './focus';
import { AlertIcon } from './icons';
import { logger } from '../lib/log';

const log = logger('tracking');

export const CLOSE_REQUESTED_EVENT = 'close-requested-while-tracking';

/** Listens for a refused window close while the screen is shown. */
function useCloseRequests() {
  useEffect(() => {
    let gone = false;
    let unlisten: (() => Promise<void>) | null = null;
    eventModule()
      .then((m) => m.listen(CLOSE_REQUESTED_EVENT, () => agentStore.getState().setCloseWarning(true)))
      .then((stop) => {
        // Unlistening only drops a handler; should it fail, the handler's store call stays harmless.
        if (gone) stop().catch(() => {});
        else unlisten = stop;
      })
      .catch((e: unknown) => log.debug('Could not listen for refused closes:', e));
    return () => {
      gone = true;
      unlisten?.().catch(() => {}); // as above
    };
  }, []);
}

function CurrentWindowCard() {
  const app = useAgent((s) => s.currentApp);
  const title = useAgent((s) => s.currentTitle);
  const url = useAgent((s) => s.currentUrl);
  const isIdle = useAgent((s) => s.isIdle);
  const isPaused = useAgent((s) => s.isPaused);
  const site = siteFromUrl(url);
  const badge = isIdle ? 'IDLE' : isPaused ? 'PAUSED' : null;
  return (
    <section class="rounded-lg border border-border bg-card p-3 elevation-xs" aria-labelledby="current-window-title">
      <h2 id="current-window-title" class="sr-only">
        Current window
      </h2>
      <div class="flex items-start gap-2">
        <div class="min-w-0 flex-1">
          <p class="truncate text-sm font-semibold" data-testid="current-app">{app || '—'}</p>
          <p class="truncate text-xs text-muted-foreground" title={title}>{title || 'No active window'}</p>
          {site && (
            <p class="mt-1 flex items-center gap-1 truncate text-2xs text-info">
              <GlobeIcon size={11} class="shrink-0" />
              {site}
            </p>
          )}
        </div>
        {badge && (
          <span class="shrink-0 rounded bg-warning-soft px-1.5 py-0.5 text-2xs font-bold text-warning">{badge}</span>
        )}
      </div>
    </section>
  );
}

/** Apps and websites: they change with the samples, not with the clock. */
function UsageTiles() {
  const todayApps = useAgent((s) => s.todayApps);
  const todayUrls = useAgent((s) => s.todayUrls);
  const sites = useMemo(() => siteTotals(todayUrls), [todayUrls]);
  return (
    <>
      <StatTile label="Apps used" value={Object.keys(todayApps).length} icon={<GridIcon size={13} />} />
      <StatTile label="Websites" value={Object.keys(sites).length} icon={<GlobeIcon size={13} />} />
    </>
  );
}

/** Screenshots and the active share: the countdown and the share move with the clock. */
function ClockTiles() {
  const config = useAgent((s) => s.config);
  const isTracking = useAgent((s) => s.isTracking);
  const isPaused = useAgent((s) => s.isPaused);
  const screenshotsTaken = useAgent((s) => s.screenshotsTaken);
  const lastScreenshotAt = useAgent((s) => s.lastScreenshotAt);
  const sessionStartedAt = useAgent((s) => s.sessionStartedAt);
  const { active, idle } = useSessionClock();
  const total = active + idle;
  const share = activeShare(active, idle);
  const screenshotsOn = config?.screenshotsEnabled !== false;
  const nextShot = secondsToNextScreenshot(
    { config, isTracking, isPaused, lastScreenshotAt, sessionStartedAt },
    Date.now(),
  );
  return (
    <>
      <StatTile
        label={screenshotsOn ? 'Screenshots' : 'Screenshots off'}
        value={screenshotsTaken}
        icon={<CameraIcon size={13} />}
        hint={nextShot !== null ? `next in ${formatCountdown(nextShot)}` : null}
      />
      <StatTile
        label="Active"
        value={`${share}%`}
        icon={<BarChartIcon size={13} />}
        accent
        hint={total > 0 ? `of ${formatShortDuration(total)}` : null}
      />
    </>
  );
}

function TopLists() {
  const todayApps = useAgent((s) => s.todayApps);
  const todayUrls = useAgent((s) => s.todayUrls);
  const topApps = useMemo(() => topEntries(todayApps), [todayApps]);
  const topSites = useMemo(() => topEntries(siteTotals(todayUrls)), [todayUrls]);
  if (topApps.length === 0 && topSites.length === 0) return null;
  return (
    <div class="grid grid-cols-1 gap-2 sm:grid-cols-2">
      <TopList title="Top apps today" icon={<GridIcon size={12} />} items={topApps} emptyText="No apps yet" />
      <TopList
        title="Top websites today"
        icon={<GlobeIcon size={12} />}
        items={topSites}
        emptyText="Websites from your browser appear here"
      />
    </div>
  );
}

function ClockRow({ label, part, tone, bold }: { label: string; part: 'active' | 'idle' | 'total' } & Omit<
  SummaryRowProps,
  'label' | 'value'
>) {
  const { active, idle } = useSessionClock();
  const seconds = part === 'active' ? active : part === 'idle' ? idle : active + idle;
  return <SummaryRow label={label} value={formatClock(seconds)} tone={tone} bold={bold} />;
}

function TodaySummary() {
  const sessionStartedAt = useAgent((s) => s.sessionStartedAt);
  const started = useMemo(() => formatSessionStart(sessionStartedAt), [sessionStartedAt]);
  return (
    <section class="rounded-lg border border-border bg-card p-3 elevation-xs" aria-label="Today's Summary">
      <h2 class="mb-1 flex items-center gap-1.5 text-xs font-semibold">
        <CalendarIcon size={12} class="text-muted-foreground" />
        Today's Summary
      </h2>
      <SummaryRow label="Session started" value={started} />
      <ClockRow label="Active time" part="active" tone="green" />
      <ClockRow label="Idle time" part="idle" tone="amber" />
      <ClockRow label="Total time" part="total" bold />
    </section>
  );
}

function SyncStatus() {
  const isConnected = useAgent((s) => s.isConnected);
  const isTracking = useAgent((s) => s.isTracking);
  const pendingActivities = useAgent((s) => s.pendingActivities);
  const lastSyncAt = useAgent((s) => s.lastSyncAt);
  const syncInterval = useAgent((s) => s.config?.activitySyncInterval);
  const lastSync = useMemo(() => formatLastSync(lastSyncAt), [lastSyncAt]);
  return (
    <section class="rounded-lg border border-border bg-card p-3 elevation-xs" aria-label="Sync Status">
      <h2 class="mb-1 flex items-center gap-1.5 text-xs font-semibold">
        <RefreshIcon size={12} class="text-muted-foreground" />
        Sync Status
      </h2>
      <SummaryRow label="Connection" value={isConnected ? 'Online' : 'Offline'} tone={isConnected ? 'green' : 'amber'} />
      <SummaryRow label="Pending events" value={pendingActivities} />
      <SummaryRow label="Last sync" value={lastSync} />
      <SummaryRow label="Uploads every" value={`${uploadMinutes(syncInterval)} min`} />
      {!isConnected && isTracking && (
        <p role="status" class="mt-2 rounded-md bg-warning-soft px-2 py-1.5 text-2xs text-warning">
          Can't reach the server. Activity is saved on this computer and uploads automatically when the
          connection returns.
        </p>
      )}
    </section>
  );
}

// Each part of the screen follows only the fields it shows, so a sample or a clock second
// redraws the parts it changes and no others.
export function DashboardScreen() {
  const config = useAgent((s) => s.config);
  const isTracking = useAgent((s) => s.isTracking);
  const showCloseWarning = useAgent((s) => s.showCloseWarning);
  const tokenStorageWarning = useAgent((s) => s.tokenStorageWarning);
  useEffect(() => startTrackingLoops(), []);
  useCloseRequests();
  const offer = releaseCheck(config?.serverUrl || DEFAULT_SERVER_URL);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const openDialog = useCallback(() => setDialogOpen(true), []);
  const closeDialog = useCallback(() => setDialogOpen(false), []);
  const content = useRef<HTMLDivElement>(null);
  useFocusOnShow(content);
  if (!config) return null;
  const showDialog = offer !== null && dialogOpen;

  return (
    <div class="relative h-screen bg-background">
      {/* Blurred under the close warning: a filter on the content itself, which the web view
          renders without GPU compositing too (a backdrop filter needs compositing). Inert under
          either dialog: no Tab stop, no click, nothing for assistive technology. */}
      <div
        ref={content}
        class={`flex h-full flex-col${showCloseWarning || showDialog ? ' [filter:blur(8px)]' : ''}`}
        inert={showCloseWarning || showDialog}
      >
        <DashboardHeader pill={offer && <UpdatePill offer={offer} onClick={openDialog} />} />
        {offer && !bannerDismissed && (
          <UpdateBanner offer={offer} onOpen={openDialog} onDismiss={() => setBannerDismissed(true)} />
        )}
        {tokenStorageWarning && (
          <p role="alert" class="flex gap-2 border-b border-border bg-warning-soft px-3 py-2 text-xs text-warning">
            <AlertIcon size={14} class="mt-0.5 shrink-0" />
            {tokenStorageWarning}
          </p>
        )}
        <div class="flex-1 overflow-y-auto">
          <div class="flex flex-col gap-3 p-3">
            <SessionCard />
            {isTracking && <CurrentWindowCard />}
            <div class="grid grid-cols-2 gap-2 sm:grid-cols-4">
              <UsageTiles />
              <ClockTiles />
            </div>
            <TopLists />
            <TodaySummary />
            <SyncStatus />
          </div>
        </div>
        <footer class="flex items-center justify-between gap-2 border-t border-border px-3 py-2 text-2xs text-subtle-foreground">
          <span class="min-w-0 truncate">{config.userEmail}</span>
          {offer ? (
            <button type="button" onClick={openDialog} class="shrink-0 text-info hover:underline">
              v{AGENT_VERSION} · update to v{offer.version}
            </button>
          ) : (
            <span class="shrink-0">v{AGENT_VERSION}</span>
          )}
        </footer>
      </div>
      {showDialog && (
        <div inert={showCloseWarning}>
          <UpdateDialog offer={offer} onClose={closeDialog} />
        </div>
      )}
      {showCloseWarning && <CloseWarning />}
    </div>
  );
}

import { useEffect } from 'preact/hooks';
import { eventModule } from '../native/modules';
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
import { StatTile } from './dashboard/StatTile';
import { SummaryRow } from './dashboard/SummaryRow';
import { TopList } from './dashboard/TopList';
import { AlertIcon } from './icons';

export const CLOSE_REQUESTED_EVENT = 'close-requested-while-tracking';

/** Listens for a refused window close while the screen is shown. */
function useCloseRequests() {
  useEffect(() => {
    let gone = false;
    let unlisten: (() => Promise<void>) | null = null;
    eventModule()
      .then((m) => m.listen(CLOSE_REQUESTED_EVENT, () => agentStore.getState().setCloseWarning(true)))
      .then((stop) => {
        if (gone) stop().catch(() => {});
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.().catch(() => {});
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

export function DashboardScreen() {
  const s = useAgent((state) => state);
  useEffect(() => startTrackingLoops(), []);
  useCloseRequests();
  const config = s.config;
  if (!config) return null;

  const total = s.activeDuration + s.idleDuration;
  const share = activeShare(s.activeDuration, s.idleDuration);
  const sites = siteTotals(s.todayUrls);
  const topApps = topEntries(s.todayApps);
  const topSites = topEntries(sites);
  const screenshotsOn = config.screenshotsEnabled !== false;
  const nextShot = secondsToNextScreenshot(s, Date.now());

  return (
    <div class="relative h-screen bg-background">
      {/* Blurred under the close warning: a filter on the content itself, which the web view
          renders without GPU compositing too (a backdrop filter needs compositing). */}
      <div class={`flex h-full flex-col${s.showCloseWarning ? ' [filter:blur(8px)]' : ''}`}>
        <DashboardHeader />
        {s.tokenStorageWarning && (
          <p role="alert" class="flex gap-2 border-b border-border bg-warning-soft px-3 py-2 text-xs text-warning">
            <AlertIcon size={14} class="mt-0.5 shrink-0" />
            {s.tokenStorageWarning}
          </p>
        )}
        <div class="flex-1 overflow-y-auto">
          <div class="flex flex-col gap-3 p-3">
            <SessionCard />
            {s.isTracking && <CurrentWindowCard />}
            <div class="grid grid-cols-2 gap-2 sm:grid-cols-4">
              <StatTile label="Apps used" value={Object.keys(s.todayApps).length} icon={<GridIcon size={13} />} />
              <StatTile label="Websites" value={Object.keys(sites).length} icon={<GlobeIcon size={13} />} />
              <StatTile
                label={screenshotsOn ? 'Screenshots' : 'Screenshots off'}
                value={s.screenshotsTaken}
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
            </div>
            {(topApps.length > 0 || topSites.length > 0) && (
              <div class="grid grid-cols-1 gap-2 sm:grid-cols-2">
                <TopList title="Top apps today" icon={<GridIcon size={12} />} items={topApps} emptyText="No apps yet" />
                <TopList
                  title="Top websites today"
                  icon={<GlobeIcon size={12} />}
                  items={topSites}
                  emptyText="Websites from your browser appear here"
                />
              </div>
            )}
            <section class="rounded-lg border border-border bg-card p-3 elevation-xs" aria-label="Today's Summary">
              <h2 class="mb-1 flex items-center gap-1.5 text-xs font-semibold">
                <CalendarIcon size={12} class="text-muted-foreground" />
                Today's Summary
              </h2>
              <SummaryRow label="Session started" value={formatSessionStart(s.sessionStartedAt)} />
              <SummaryRow label="Active time" value={formatClock(s.activeDuration)} tone="green" />
              <SummaryRow label="Idle time" value={formatClock(s.idleDuration)} tone="amber" />
              <SummaryRow label="Total time" value={formatClock(total)} bold />
            </section>
            <section class="rounded-lg border border-border bg-card p-3 elevation-xs" aria-label="Sync Status">
              <h2 class="mb-1 flex items-center gap-1.5 text-xs font-semibold">
                <RefreshIcon size={12} class="text-muted-foreground" />
                Sync Status
              </h2>
              <SummaryRow
                label="Connection"
                value={s.isConnected ? 'Online' : 'Offline'}
                tone={s.isConnected ? 'green' : 'amber'}
              />
              <SummaryRow label="Pending events" value={s.pendingActivities} />
              <SummaryRow label="Last sync" value={formatLastSync(s.lastSyncAt)} />
              <SummaryRow label="Uploads every" value={`${uploadMinutes(config.activitySyncInterval)} min`} />
              {!s.isConnected && s.isTracking && (
                <p role="status" class="mt-2 rounded-md bg-warning-soft px-2 py-1.5 text-2xs text-warning">
                  Can't reach the server. Activity is saved on this computer and uploads automatically when the
                  connection returns.
                </p>
              )}
            </section>
          </div>
        </div>
        <footer class="flex items-center justify-between gap-2 border-t border-border px-3 py-2 text-2xs text-subtle-foreground">
          <span class="min-w-0 truncate">{config.userEmail}</span>
          <span class="shrink-0">v{AGENT_VERSION}</span>
        </footer>
      </div>
      {s.showCloseWarning && <CloseWarning />}
    </div>
  );
}

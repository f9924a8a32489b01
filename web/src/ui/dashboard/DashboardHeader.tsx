import type { ComponentChildren } from 'preact';
import { openerModule, windowModule } from '../../native/modules';
import { DEFAULT_SERVER_URL } from '../../server/connection';
import { signOut } from '../../session/session';
import { agentStore, useAgent } from '../../state/agentStore';
import { HeaderButton } from './HeaderButton';
import { CheckIcon, CrossIcon, ExternalIcon, LogOutIcon, TrayIcon } from './icons';
import { ThemeModeButton } from './ThemeModeButton';

export function portalAddress(serverUrl: string | undefined): string {
  return `${serverUrl || DEFAULT_SERVER_URL}/dashboard`;
}

async function openPortal() {
  try {
    await (await openerModule()).openUrl(portalAddress(agentStore.getState().config?.serverUrl));
  } catch {
    // no fallback
  }
}

async function hideWindow() {
  try {
    await (await windowModule()).getCurrentWindow().hide();
  } catch {
    // the window stays
  }
}

/** `pill`: the update pill, shown after the connection chip while an update is offered. */
export function DashboardHeader(props: { pill?: ComponentChildren }) {
  const config = useAgent((s) => s.config);
  const isConnected = useAgent((s) => s.isConnected);
  return (
    <header class="flex items-center gap-2 border-b border-nav-border bg-nav px-3 py-2.5 text-nav-foreground">
      <span
        class="flex size-8 shrink-0 items-center justify-center rounded-lg bg-[#D6B56D] text-sm font-bold text-[#242424] [box-shadow:inset_0_0_0_2px_#B99145]"
        aria-hidden="true"
      >
        V
      </span>
      <div class="min-w-0 flex-1">
        <p class="truncate text-sm font-semibold leading-tight">{config?.userName || 'VelmorDesk'}</p>
        <p class="truncate text-2xs text-muted-foreground">{config?.tenantSlug}</p>
      </div>
      <span
        role="status"
        aria-label={isConnected ? 'Server connection: online' : 'Server connection: offline'}
        class={`flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-2xs font-medium ${
          isConnected ? 'bg-success-soft text-success' : 'bg-destructive-soft text-destructive'
        }`}
      >
        {isConnected ? <CheckIcon size={11} /> : <CrossIcon size={11} />}
        {isConnected ? 'Online' : 'Offline'}
      </span>
      {props.pill}
      <div class="flex shrink-0 items-center">
        <HeaderButton label="Open activity portal" onClick={() => void openPortal()}>
          <ExternalIcon size={14} />
        </HeaderButton>
        <HeaderButton label="Minimize to tray" onClick={() => void hideWindow()}>
          <TrayIcon size={14} />
        </HeaderButton>
        <ThemeModeButton />
        <HeaderButton label="Sign out" danger onClick={() => void signOut()}>
          <LogOutIcon size={14} />
        </HeaderButton>
      </div>
    </header>
  );
}

import type { ComponentChildren } from 'preact';
import { openerModule, windowModule } from '../../native/modules';
import { DEFAULT_SERVER_URL } from '../../server/connection';
import { signOut } from '../../session/session';
import { agentStore, useAgent } from '../../state/agentStore';
import type { ThemeMode } from '../../state/types';
import { CheckIcon, CrossIcon, ExternalIcon, LogOutIcon, MonitorIcon, MoonIcon, SunIcon, TrayIcon } from './icons';

const MODE_LABELS: Record<ThemeMode, string> = { system: 'System default', dark: 'Dark', light: 'Light' };
const NEXT_MODE: Record<ThemeMode, ThemeMode> = { light: 'dark', dark: 'system', system: 'light' };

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

function HeaderButton(props: { label: string; title?: string; onClick: () => void; danger?: boolean; children: ComponentChildren }) {
  return (
    <button
      type="button"
      title={props.title ?? props.label}
      aria-label={props.label}
      onClick={props.onClick}
      class={`flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-nav-hover ${
        props.danger ? 'hover:bg-destructive-soft hover:text-destructive' : 'hover:text-nav-foreground'
      }`}
    >
      {props.children}
      <span class="sr-only">{props.label}</span>
    </button>
  );
}

/** `pill`: the update pill, shown after the connection chip while an update is offered. */
export function DashboardHeader(props: { pill?: ComponentChildren }) {
  const config = useAgent((s) => s.config);
  const isConnected = useAgent((s) => s.isConnected);
  const themeMode = useAgent((s) => s.themeMode);
  const darkMode = useAgent((s) => s.darkMode);
  const modeLabel = MODE_LABELS[themeMode];
  return (
    <header class="flex items-center gap-2 border-b border-nav-border bg-nav px-3 py-2.5 text-nav-foreground">
      <span
        class="flex size-8 shrink-0 items-center justify-center rounded-lg bg-[#D6B56D] text-sm font-bold text-[#242424] ring-2 ring-inset ring-[#B99145]"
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
        <HeaderButton
          label={`Theme: ${modeLabel}. Change theme`}
          title={`Theme: ${modeLabel} (click to change)`}
          onClick={() => agentStore.getState().setThemeMode(NEXT_MODE[themeMode])}
        >
          {themeMode === 'system' ? <MonitorIcon size={14} /> : darkMode ? <SunIcon size={14} /> : <MoonIcon size={14} />}
        </HeaderButton>
        <HeaderButton label="Sign out" danger onClick={() => void signOut()}>
          <LogOutIcon size={14} />
        </HeaderButton>
      </div>
    </header>
  );
}

import { signOut } from '../session/session';
import { useAgent } from '../state/agentStore';
import { AGENT_VERSION } from '../version';
import { AlertIcon } from './icons';

/** The signed-in screen: who is signed in, where, and the way out. */
export function SignedInScreen() {
  const config = useAgent((s) => s.config);
  const isConnected = useAgent((s) => s.isConnected);
  const warning = useAgent((s) => s.tokenStorageWarning);
  if (!config) return null;
  return (
    <div class="flex h-screen flex-col bg-background">
      <header class="flex items-center justify-between border-b border-nav-border bg-nav px-4 py-3 text-nav-foreground">
        <div class="min-w-0">
          <p class="truncate text-sm font-semibold">{config.userName || config.userEmail}</p>
          <p class="truncate text-xs text-muted-foreground">{config.tenantSlug || config.serverUrl}</p>
        </div>
        <button
          type="button"
          onClick={() => void signOut()}
          class="rounded-md border border-border px-3 py-1.5 text-xs font-medium hover:bg-nav-hover"
        >
          Sign out
        </button>
      </header>
      <main class="flex flex-1 flex-col gap-3 overflow-y-auto p-4">
        <p class="flex items-center gap-2 text-sm">
          <span class={`size-2 rounded-full ${isConnected ? 'bg-success' : 'bg-warning'}`} aria-hidden="true" />
          <span data-testid="connection">{isConnected ? 'Online' : 'Offline'}</span>
        </p>
        <p class="truncate text-xs text-muted-foreground">{config.serverUrl}</p>
        {warning && (
          <p role="status" class="flex gap-2 rounded-md bg-warning-soft px-3 py-2 text-xs text-warning">
            <AlertIcon size={14} class="mt-0.5 shrink-0" />
            {warning}
          </p>
        )}
      </main>
      <footer class="pb-3 text-center text-2xs text-subtle-foreground">VelmorDesk Agent v{AGENT_VERSION}</footer>
    </div>
  );
}

import { useEffect, useState } from 'preact/hooks';
import { DEFAULT_SERVER_URL } from '../server/connection';
import { restoreSession } from '../session/session';
import { agentStore, useAgent } from '../state/agentStore';
import { fetchPlatformTheme } from '../theme/platformTheme';
import { DARK_QUERY, loadThemeMode } from '../theme/themeMode';
import { DashboardScreen } from './DashboardScreen';
import { ErrorBoundary } from './ErrorBoundary';
import { keepFocusInPage } from './focus';
import { RestoreScreen } from './RestoreScreen';
import { SignInScreen } from './SignInScreen';
import { logger } from '../lib/log';

const log = logger('auth');

function useThemeStartUp() {
  useEffect(() => {
    loadThemeMode()
      .then((mode) => agentStore.getState().setThemeMode(mode, false))
      // No stored mode (or no settings file): the look stays the system default it started with.
      .catch(() => {});
    let unsubscribe = () => {};
    try {
      const query = window.matchMedia(DARK_QUERY);
      const onChange = () => {
        if (agentStore.getState().themeMode === 'system') agentStore.getState().setThemeMode('system', false);
      };
      query.addEventListener('change', onChange);
      unsubscribe = () => query.removeEventListener('change', onChange);
    } catch {
      // no media queries: the look follows the stored mode only
    }
    document.documentElement.setAttribute('data-theme', 'synced');
    return unsubscribe;
  }, []);
}

/** Asks the session's server (the default one while signed out) for its colour theme, at
 *  mount and whenever that address changes; answers are applied as they arrive. */
function usePlatformTheme() {
  const serverUrl = useAgent((s) => s.config?.serverUrl || DEFAULT_SERVER_URL);
  useEffect(() => {
    void fetchPlatformTheme(serverUrl);
  }, [serverUrl]);
}

export function AgentRoot() {
  const [restoring, setRestoring] = useState(true);
  const signedIn = useAgent((s) => s.config !== null);

  useEffect(() => {
    restoreSession()
      // A restore that fails leaves the user signed out, on the sign-in screen.
      .catch((e: unknown) => log.debug('Could not restore the session:', e))
      .finally(() => setRestoring(false));
  }, []);
  useThemeStartUp();
  usePlatformTheme();
  useEffect(() => keepFocusInPage(), []);

  if (restoring) return <RestoreScreen />;
  return (
    <ErrorBoundary key={signedIn ? 'signed-in' : 'sign-in'}>{signedIn ? <DashboardScreen /> : <SignInScreen />}</ErrorBoundary>
  );
}

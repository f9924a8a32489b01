import { useEffect, useState } from 'preact/hooks';
import { restoreSession } from '../session/session';
import { agentStore, useAgent } from '../state/agentStore';
import { DARK_QUERY, loadThemeMode } from '../theme/themeMode';
import { ErrorBoundary } from './ErrorBoundary';
import { RestoreScreen } from './RestoreScreen';
import { SignedInScreen } from './SignedInScreen';
import { SignInScreen } from './SignInScreen';

function useThemeStartUp() {
  useEffect(() => {
    loadThemeMode()
      .then((mode) => agentStore.getState().setThemeMode(mode, false))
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

export function AgentRoot() {
  const [restoring, setRestoring] = useState(true);
  const signedIn = useAgent((s) => s.config !== null);

  useEffect(() => {
    restoreSession()
      .catch(() => {})
      .finally(() => setRestoring(false));
  }, []);
  useThemeStartUp();

  if (restoring) return <RestoreScreen />;
  return (
    <ErrorBoundary key={signedIn ? 'signed-in' : 'sign-in'}>{signedIn ? <SignedInScreen /> : <SignInScreen />}</ErrorBoundary>
  );
}

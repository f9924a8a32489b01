import { agentStore, useAgent } from '../../state/agentStore';
import type { ThemeMode } from '../../types';
import { HeaderButton } from './HeaderButton';
import { MonitorIcon, MoonIcon, SunIcon } from './icons';

export const THEME_MODE_LABELS: Record<ThemeMode, string> = { system: 'System default', dark: 'Dark', light: 'Light' };
export const NEXT_THEME_MODE: Record<ThemeMode, ThemeMode> = { light: 'dark', dark: 'system', system: 'light' };

/** Cycles the colour mode light → dark → system and stores the choice. */
export function ThemeModeButton() {
  const themeMode = useAgent((s) => s.themeMode);
  const darkMode = useAgent((s) => s.darkMode);
  const label = THEME_MODE_LABELS[themeMode];
  return (
    <HeaderButton
      label={`Theme: ${label}. Change theme`}
      title={`Theme: ${label} (click to change)`}
      onClick={() => agentStore.getState().setThemeMode(NEXT_THEME_MODE[agentStore.getState().themeMode])}
    >
      {themeMode === 'system' ? <MonitorIcon size={14} /> : darkMode ? <SunIcon size={14} /> : <MoonIcon size={14} />}
    </HeaderButton>
  );
}

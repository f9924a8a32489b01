// What the update notice shows and how it opens downloads.
import { openerModule } from '../../native/modules';
import type { OsKey } from '../../server/release';

export const UPDATE_STEPS: Record<OsKey, [string, string, string]> = {
  windows: [
    'Click Download: the installer opens in your browser.',
    'Run the downloaded file. If Windows SmartScreen appears, choose More info → Run anyway.',
    'The installer replaces this version; your sign-in is kept. Start the agent again if it does not reopen.',
  ],
  macos: [
    'Click Download: the .dmg opens in your browser.',
    'Quit the agent (tray icon → Quit), open the .dmg and drag VelmorDesk Agent to Applications, replacing the old one.',
    'Open it from Applications; the first time, right-click → Open. Your sign-in is kept.',
  ],
  linux: [
    'Click Download: the package opens in your browser.',
    'AppImage: replace the old file and make it executable (chmod +x). Package: sudo apt install ./file.deb or sudo dnf install ./file.rpm.',
    'Start the agent again; your sign-in is kept.',
  ],
};

export function updateSteps(os: string): [string, string, string] {
  return Object.prototype.hasOwnProperty.call(UPDATE_STEPS, os) ? UPDATE_STEPS[os as OsKey] : UPDATE_STEPS.windows;
}

export function formatDownloadSize(size: number | null | undefined): string {
  if (!size) return '';
  if (size < 1_048_576) return `${Math.max(1, Math.round(size / 1024))} KB`;
  return `${(size / 1_048_576).toFixed(1)} MB`;
}

/** The default browser through the shell; a new browsing context when the shell cannot. */
export async function openInBrowser(url: string): Promise<void> {
  try {
    await (await openerModule()).openUrl(url);
  } catch {
    window.open(url, '_blank', 'noopener');
  }
}

// The screenshot step: while the user tracks and is active, the primary monitor is
// captured at the server's interval and uploaded with the window in front.
import { captureScreenshot } from '../commands';
import { authHeaders, fetchWithTimeout } from '../server/connection';
import { handleForbidden } from '../server/forbidden';
import { agentStore } from '../state/agentStore';
import type { AgentConfig } from '../types';
import { intervalSeconds, SCREENSHOT_FLOOR_S } from './intervals';
import { uploadControl } from './uploadControl';

export const DEFAULT_SCREENSHOT_INTERVAL_S = 300;

export interface ScreenshotUpload {
  agentId: string;
  imageBase64: string;
  windowTitle: string;
  appName: string;
  url?: string;
  capturedAt: string;
  blurred: boolean;
}

/** The screenshot interval in milliseconds, kept between 10 seconds and a day. */
export function screenshotPeriodMs(config: Pick<AgentConfig, 'screenshotInterval'>): number {
  return intervalSeconds(config.screenshotInterval, DEFAULT_SCREENSHOT_INTERVAL_S, SCREENSHOT_FLOOR_S) * 1000;
}

export async function captureAndUploadScreenshot(config: AgentConfig): Promise<void> {
  const s = agentStore.getState();
  if (!uploadControl.uploadLoopActive || !s.isTracking || s.isIdle || s.isPaused) return;
  // The window is read before the capture, so a change during it does not reach the upload.
  const { currentTitle, currentApp, currentUrl } = s;
  const blurred = config.blurScreenshots === true;
  let response: Response;
  try {
    const imageBase64 = await captureScreenshot(blurred);
    const body: ScreenshotUpload = {
      agentId: config.agentId,
      imageBase64,
      windowTitle: currentTitle,
      appName: currentApp,
      ...(currentUrl ? { url: currentUrl } : {}),
      capturedAt: new Date().toISOString(),
      blurred,
    };
    response = await fetchWithTimeout(`${config.serverUrl}/api/v1/agent/screenshot`, {
      method: 'POST',
      headers: authHeaders(config),
      body: JSON.stringify(body),
    });
  } catch (e) {
    console.warn('[screenshots] Capture/upload failed:', e);
    return;
  }
  if (response.ok) {
    agentStore.getState().incrementScreenshots();
    agentStore.getState().setLastScreenshot();
  } else if (response.status === 403) {
    await handleForbidden(response, 'screenshots');
  } else {
    console.warn('[screenshots] Upload failed with status', response.status);
  }
}

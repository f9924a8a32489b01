// The screenshot step: while the user tracks and is active, the primary monitor is
// captured at the server's interval and uploaded with the window in front.
import { captureScreenshot } from '../commands';
import { authHeaders, DEFAULT_TIMEOUT_MS, fetchWithTimeout, type ServerAnswer } from '../server/connection';
import { handleForbidden } from '../server/forbidden';
import { agentStore } from '../state/agentStore';
import type { AgentConfig } from '../types';
import { intervalSeconds, SCREENSHOT_FLOOR_S } from './intervals';
import { uploadControl } from './uploadControl';
import { logger } from '../lib/log';

const log = logger('screenshots');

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
  let answer: ServerAnswer;
  try {
    const imageBase64 = await captureScreenshot(blurred);
    // A pause, stop or resume during the capture does not cancel the upload; a screenshot goes
    // out only for the session it was taken in, and only while that session lasts.
    if (agentStore.getState().config !== config) return;
    const body: ScreenshotUpload = {
      agentId: config.agentId,
      imageBase64,
      windowTitle: currentTitle,
      appName: currentApp,
      ...(currentUrl ? { url: currentUrl } : {}),
      capturedAt: new Date().toISOString(),
      blurred,
    };
    answer = await fetchWithTimeout(
      `${config.serverUrl}/api/v1/agent/screenshot`,
      { method: 'POST', headers: authHeaders(config), body: JSON.stringify(body) },
      DEFAULT_TIMEOUT_MS,
      { readBody: (status) => status === 403 },
    );
  } catch (e) {
    log.warn('Capture/upload failed:', e);
    return;
  }
  // The answer acts only on the session the screenshot was taken for.
  const current = agentStore.getState().config === config;
  if (answer.ok) {
    if (!current) return;
    agentStore.getState().incrementScreenshots();
    agentStore.getState().setLastScreenshot();
  } else if (answer.status === 403) {
    handleForbidden(answer, 'screenshots', config);
  } else {
    log.warn('Upload failed with status', answer.status);
  }
}

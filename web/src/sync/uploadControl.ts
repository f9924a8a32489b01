// Timers of the upload loop. The loop itself registers them here so that a session
// end can stop every upload before the state is reset.

export const uploadControl = {
  uploadLoopActive: false,
  uploadTimer: null as ReturnType<typeof setInterval> | null,
  screenshotTimer: null as ReturnType<typeof setInterval> | null,
};

export function cancelScreenshotTimer(): void {
  if (uploadControl.screenshotTimer !== null) clearInterval(uploadControl.screenshotTimer);
  uploadControl.screenshotTimer = null;
}

export function stopUploadTimers(): void {
  if (uploadControl.uploadTimer !== null) clearInterval(uploadControl.uploadTimer);
  uploadControl.uploadTimer = null;
  cancelScreenshotTimer();
}

// Timers of the upload loop. The loop itself registers them here so that a session
// end can stop every upload before the state is reset.

export const uploadControl = {
  uploadLoopActive: false,
  /** A run of the activity upload is under way; runs go one at a time. */
  uploadInFlight: false,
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

/** Ends the run of the loop: no timer is left and no new upload starts; a step under way finishes. */
export function endUploadRun(): void {
  stopUploadTimers();
  uploadControl.uploadLoopActive = false;
}

export const REASON_SESSION_EXPIRED = 'Your session has ended. Please sign in again.';
export const REASON_ACCOUNT_INACTIVE =
  'Your account or workspace is no longer active. Please contact your administrator.';
export const REASON_STORAGE_UNAVAILABLE =
  'Secure credential storage is unavailable on this computer, so your previous sign-in could not be restored. Please sign in again.';
export const REASON_UPLOAD_UNAUTHORIZED = 'Your session has ended. Sign in again to resume tracking.';
export const REASON_ACTIVITY_DISABLED =
  'Activity tracking is not enabled for your workspace. Tracking has stopped.';

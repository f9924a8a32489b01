import { REASON_ACTIVITY_DISABLED } from '../session/reasons';
import { endSession } from '../session/session';
import { cancelScreenshotTimer } from '../sync/uploadControl';
import { readErrorCode, SESSION_END_MESSAGES } from './connection';

export type UploadKind = 'activity' | 'screenshots';

/** The rule for a 403 answer to an upload; answers whether it handled the answer. */
export async function handleForbidden(response: Response, kind: UploadKind): Promise<boolean> {
  const code = await readErrorCode(response);
  if (code !== null && Object.prototype.hasOwnProperty.call(SESSION_END_MESSAGES, code)) {
    endSession(SESSION_END_MESSAGES[code]!);
    return true;
  }
  if (code === 'MODULE_DISABLED') {
    if (kind === 'screenshots') {
      cancelScreenshotTimer();
      console.warn('[screenshots] Screenshots are not enabled for this workspace; capture stopped.');
    } else {
      endSession(REASON_ACTIVITY_DISABLED);
    }
    return true;
  }
  return false;
}

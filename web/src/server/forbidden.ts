import { REASON_ACTIVITY_DISABLED } from '../reasons';
import { sessionReactions } from '../state/sessionReactions';
import { readErrorCode, SESSION_END_MESSAGES } from './connection';

export type UploadKind = 'activity' | 'screenshots';

/** The rule for a 403 answer to an upload; answers whether it handled the answer. */
export async function handleForbidden(response: Response, kind: UploadKind): Promise<boolean> {
  const code = await readErrorCode(response);
  if (code !== null && Object.prototype.hasOwnProperty.call(SESSION_END_MESSAGES, code)) {
    sessionReactions().endSession(SESSION_END_MESSAGES[code]!);
    return true;
  }
  if (code === 'MODULE_DISABLED') {
    if (kind === 'screenshots') {
      sessionReactions().stopScreenshots();
      console.warn('[screenshots] Screenshots are not enabled for this workspace; capture stopped.');
    } else {
      sessionReactions().endSession(REASON_ACTIVITY_DISABLED);
    }
    return true;
  }
  return false;
}

import { REASON_ACTIVITY_DISABLED } from '../reasons';
import { agentStore } from '../state/agentStore';
import { sessionReactions } from '../state/sessionReactions';
import type { AgentConfig } from '../types';
import { readErrorCode, SESSION_END_MESSAGES, type ServerAnswer } from './connection';
import { logger } from '../lib/log';

const log = logger('screenshots');

export type UploadKind = 'activity' | 'screenshots';

/**
 * The rule for a 403 answer to an upload; answers whether it handled the answer. `session` is the
 * configuration the request was made for: once another session (or none) is current, a handled
 * code still counts as handled, but it ends nothing and stops nothing.
 */
export function handleForbidden(answer: ServerAnswer, kind: UploadKind, session: AgentConfig): boolean {
  const code = readErrorCode(answer);
  const current = agentStore.getState().config === session;
  if (code !== null && Object.prototype.hasOwnProperty.call(SESSION_END_MESSAGES, code)) {
    if (current) sessionReactions().endSession(SESSION_END_MESSAGES[code]!);
    return true;
  }
  if (code === 'MODULE_DISABLED') {
    if (!current) return true;
    if (kind === 'screenshots') {
      sessionReactions().stopScreenshots();
      log.warn('Screenshots are not enabled for this workspace; capture stopped.');
    } else {
      sessionReactions().endSession(REASON_ACTIVITY_DISABLED);
    }
    return true;
  }
  return false;
}

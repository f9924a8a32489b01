// What happens when the server refuses the agent during a run, and what a sign-out tells
// the server. The session layer owns these reactions and hands them down when it loads;
// the upload code and the agent state below it call them without reaching up.
import { logger } from '../lib/log';

export interface SessionReactions {
  /** Stops every upload and ends the session, showing the reason on the sign-in screen. */
  endSession(reason: string): void;
  /** Stops the screenshot timer alone; activity uploads go on. */
  stopScreenshots(): void;
  /** Tells the server that the token is no longer in use; sent and forgotten. */
  announceLogout(serverUrl: string, token: string): void;
}

const unset = (what: string) => () => {
  logger('session').error(`${what} before the session layer was loaded`);
};

let reactions: SessionReactions = {
  endSession: unset('endSession'),
  stopScreenshots: unset('stopScreenshots'),
  announceLogout: unset('announceLogout'),
};

export function handDownSessionReactions(given: SessionReactions): void {
  reactions = given;
}

export function sessionReactions(): SessionReactions {
  return reactions;
}

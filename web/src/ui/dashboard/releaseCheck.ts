import { useEffect, useState } from 'preact/hooks';
import { fetchReleaseOffer, RELEASE_CHECK_PERIOD_MS, type UpdateOffer } from '../../server/release';

/**
 * The release check of the dashboard: at once, whenever the server address changes and then
 * every six hours while the screen is shown; answers the offer kept so far (none at first).
 */
export function releaseCheck(serverUrl: string): UpdateOffer | null {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  useEffect(() => {
    let gone = false;
    const run = () => {
      void fetchReleaseOffer(serverUrl).then((next) => {
        if (!gone && next !== undefined) setOffer(next);
      });
    };
    run();
    const timer = setInterval(run, RELEASE_CHECK_PERIOD_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, [serverUrl]);
  return offer;
}

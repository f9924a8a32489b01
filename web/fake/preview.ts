// The page in a plain browser or web view, behind the fake desk and a canned server, driven into
// one of the scenarios (scenarios.ts). `npm run build:preview` writes fake/dist/preview.js, a
// classic script that the preview scripts (scripts/screenshots.sh, scripts/dashboard-screenshots.sh,
// preview/webkit_trial.py) load before the page's own.
import { installFakeDesk } from './desk';
import { scenario, type Step } from './scenarios';

const q = new URLSearchParams(location.search);
const chosen = scenario({ view: q.get('view') || 'credentials', server: q.get('server'), password: q.get('password') });
const desk = installFakeDesk(
  { themeMode: q.get('theme') || 'light', lastLogin: chosen.lastLogin },
  chosen.answers,
);
if (chosen.server) window.fetch = chosen.server;

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const buttons = () => [...document.querySelectorAll('button')];

/** The element once the page shows it: a step may come before the screen it acts on (the restore
 *  screen shows first, and a slow machine takes longer than the scenario's waits). */
async function shown<T>(find: () => T | null | undefined): Promise<T> {
  for (let waited = 0; ; waited += 50) {
    const found = find();
    if (found) return found;
    if (waited >= 10_000) throw new Error('the preview step found nothing to act on');
    await wait(50);
  }
}

async function run(step: Step): Promise<void> {
  if ('wait' in step) return wait(step.wait);
  if ('type' in step) {
    const input = await shown(() => document.getElementById(step.type) as HTMLInputElement | null);
    input.value = step.text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  } else if ('submit' in step) {
    (await shown(() => document.querySelector('form'))).requestSubmit();
  } else if ('press' in step) {
    (await shown(() => document.querySelector<HTMLButtonElement>(`button[aria-label="${step.press}"]`))).click();
  } else if ('pressText' in step) {
    (await shown(() => buttons().find((b) => b.textContent?.includes(step.pressText)))).click();
  } else {
    desk.emit(step.emit);
  }
}

window.addEventListener(
  'load',
  async () => {
    for (const step of chosen.steps) await run(step);
  },
  { once: true },
);

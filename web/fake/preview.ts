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

async function run(step: Step): Promise<void> {
  if ('wait' in step) return wait(step.wait);
  if ('type' in step) {
    const input = document.getElementById(step.type) as HTMLInputElement;
    input.value = step.text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  } else if ('submit' in step) {
    document.querySelector('form')!.requestSubmit();
  } else if ('press' in step) {
    document.querySelector<HTMLButtonElement>(`button[aria-label="${step.press}"]`)!.click();
  } else if ('pressText' in step) {
    buttons().find((b) => b.textContent?.includes(step.pressText))!.click();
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

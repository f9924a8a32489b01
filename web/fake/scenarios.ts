// The preview's scenarios: each puts the page, behind the fake desk and a canned server, into one
// state worth looking at. `?view=NAME` picks one (credentials when absent), `?theme=light|dark`
// the colour mode; the sign-in views take `?server=URL` to talk to a real server (for example
// tools/agent-server) instead of the canned one, and `?password=TEXT`.
import type { ActiveWindow } from '../src/lib/commandTypes';
import type { Answers } from './desk';

/** What the preview does on the page once it has loaded, in order. */
export type Step =
  | { wait: number }
  /** Types into the input with this id. */
  | { type: string; text: string }
  /** Submits the page's form. */
  | { submit: true }
  /** Clicks the button with this accessible name. */
  | { press: string }
  /** Clicks the first button whose text holds this. */
  | { pressText: string }
  /** Sends a native event to the page's listeners. */
  | { emit: string };

export interface Scenario {
  /** The settings file's sign-in memory. */
  lastLogin: { email: string; serverUrl: string };
  /** Answers laid over the desk's own, by native command name. */
  answers: Answers;
  /** The canned server (absent: the page's requests go to the network). */
  server: ((url: RequestInfo | URL, init?: RequestInit) => Promise<Response>) | null;
  steps: Step[];
}

export interface PreviewQuery {
  view: string;
  server: string | null;
  password: string | null;
}

const DEFAULT_SERVER = 'https://agents.example.org';

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

/** A workday's windows, shown one per sample. */
const WINDOWS: Omit<ActiveWindow, 'timestamp'>[] = [
  { app_name: 'Code', title: 'trackingLoops.ts — velmor-agent — Code', url: null },
  { app_name: 'Firefox', title: 'Pull request #412 · acme/velmor-agent', url: 'https://github.com/acme/velmor-agent/pull/412' },
  { app_name: 'Firefox', title: 'Sprint board', url: 'www.linear.app/acme/board' },
  { app_name: 'Slack', title: 'Slack | #release | Acme', url: null },
  { app_name: 'Code', title: 'uploadLoop.ts — velmor-agent — Code', url: null },
  { app_name: 'Firefox', title: 'MDN: setInterval', url: 'https://developer.mozilla.org/en-US/docs/Web/API/setInterval' },
  { app_name: 'Terminal', title: 'sam@desk-7: ~/src', url: null },
];

function signInScenario(view: string, query: PreviewQuery): Scenario {
  const steps: Step[] = [];
  if (view !== 'credentials') {
    steps.push({ wait: 100 }, { type: 'agent-password', text: query.password || 'secret' });
    // the page renders the typed password before the form is sent
    steps.push({ wait: 500 }, { submit: true }, { wait: 800 });
  }
  if (view === 'mfa' || view === 'signed-in') steps.push({ pressText: 'Globex' });
  if (view === 'signed-in') {
    steps.push({ wait: 800 }, { type: 'mfa-code', text: '123456' }, { wait: 500 }, { submit: true });
  }
  return {
    lastLogin: { email: 'sam@example.com', serverUrl: query.server || DEFAULT_SERVER },
    answers: {},
    server: query.server
      ? null
      : async (_url, init) => {
          const body = JSON.parse(typeof init?.body === 'string' ? init.body : '{}') as { tenantSlug?: string };
          if (view === 'error') throw new TypeError('Failed to fetch');
          if (!body.tenantSlug) {
            return json(409, {
              error: { code: 'WORKSPACE_CHOICE' },
              workspaces: [
                { name: 'Acme Corporation', slug: 'acme' },
                { name: 'Globex', slug: 'globex' },
              ],
            });
          }
          return json(401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' });
        },
    steps,
  };
}

function dashboardScenario(view: string): Scenario {
  const two = (n: number) => String(n).padStart(2, '0');
  const clock = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`;
  const now = Date.now();
  const breakSchedule =
    view === 'break'
      ? [{ name: 'Lunch', enabled: true, startTime: clock(new Date(now - 60_000)), endTime: clock(new Date(now + 45 * 60_000)) }]
      : [];
  let sample = 0;
  const steps: Step[] = [{ wait: 100 }, { type: 'agent-password', text: 'secret' }, { wait: 300 }, { submit: true }, { wait: 500 }];
  if (view !== 'stopped') {
    steps.push({ press: 'Start tracking' }, { wait: view === 'break' ? 2_000 : 185_000 });
    if (view === 'paused') steps.push({ press: 'Pause tracking' });
    if (view === 'close') steps.push({ emit: 'close-requested-while-tracking' });
  }
  return {
    lastLogin: { email: 'sam.reyes@acme.example', serverUrl: DEFAULT_SERVER },
    answers: {
      get_idle_time: 3,
      get_active_window: () => ({
        ...WINDOWS[sample++ % WINDOWS.length]!,
        timestamp: new Date().toISOString().replace('Z', '+00:00'),
      }),
      get_input_stats: { keyboardEvents: 120, mouseClicks: 14, mouseMovements: 300 },
    },
    server: async (url) => {
      if (String(url).endsWith('/api/v1/agent/register')) {
        return json(200, {
          data: {
            token: 'tok-preview',
            agentId: 'agt-7',
            tenantId: 't-acme',
            tenantSlug: 'acme',
            userName: 'Sam Reyes',
            userEmail: 'sam.reyes@acme.example',
            screenshotIntervalSeconds: 300,
            activitySyncIntervalSeconds: 60,
            heartbeatIntervalSeconds: 30,
            idleThresholdSeconds: 300,
            screenshotsEnabled: true,
            breakSchedule,
          },
        });
      }
      return json(200, {});
    },
    steps,
  };
}

export const SIGN_IN_VIEWS = ['credentials', 'workspaces', 'mfa', 'error', 'signed-in'] as const;
export const DASHBOARD_VIEWS = ['stopped', 'tracking', 'paused', 'break', 'close'] as const;

export function scenario(query: PreviewQuery): Scenario {
  if ((DASHBOARD_VIEWS as readonly string[]).includes(query.view)) return dashboardScenario(query.view);
  return signInScenario((SIGN_IN_VIEWS as readonly string[]).includes(query.view) ? query.view : 'credentials', query);
}

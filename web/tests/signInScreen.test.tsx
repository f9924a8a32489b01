import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentStore, initialFields } from '../src/state/agentStore';
import { SignInScreen } from '../src/ui/SignInScreen';
import { installFakeBridge } from '../fake/desk';
import { installFakeFetch, jsonResponse, type SentRequest } from './helpers/fakeFetch';
import { buttonByText, click, flush, mount, submit, type, type Mounted } from './helpers/render';

const WORKSPACES = [{ name: 'acme Corp', slug: 'acme' }, { name: 'Globex', slug: 'globex' }];

let screen: Mounted;
beforeEach(() => {
  agentStore.setState(initialFields());
});
afterEach(() => {
  screen?.unmount();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const input = (id: string) => screen.$<HTMLInputElement>(`#${id}`)!;
const form = () => screen.$<HTMLFormElement>('form')!;
const errorText = () => screen.$('#login-error')?.textContent ?? '';

async function open(settings: Record<string, unknown> = {}) {
  installFakeBridge(settings);
  screen = await mount(<SignInScreen />);
  await flush();
}

async function fillAndSubmit(email: string, password: string) {
  await type(input('agent-email'), email);
  await type(input('agent-password'), password);
  await submit(form());
  await flush();
}

describe('SignInScreen', () => {
  it('opens with the default server and an empty e-mail, the e-mail field focused', async () => {
    await open();
    expect(input('agent-email').value).toBe('');
    expect(screen.text()).toContain('Server: https://app.velmordesk.com');
    expect(document.activeElement).toBe(input('agent-email'));
    expect(screen.$('#agent-server')).toBeNull();
    expect(screen.text()).toContain('VelmorDesk Agent v0.3.0');
  });

  it('is prefilled from lastLogin and shows the sign-out reason as its error', async () => {
    agentStore.setState({ signedOutReason: 'Your session has ended. Please sign in again.' });
    await open({ lastLogin: { email: 'ana@example.com', serverUrl: 'http://127.0.0.1:8765' } });
    expect(input('agent-email').value).toBe('ana@example.com');
    expect(screen.text()).toContain('Server: http://127.0.0.1:8765');
    expect(errorText()).toBe('Your session has ended. Please sign in again.');
    expect(input('agent-email').getAttribute('aria-invalid')).toBe('true');
    expect(input('agent-password').getAttribute('aria-invalid')).toBe('true');
    expect(form().getAttribute('aria-describedby')).toBe('login-error');
  });

  it('keeps what was typed when the last sign-in is read back after it', async () => {
    const fake = installFakeBridge({ lastLogin: { email: 'ana@example.com', serverUrl: 'http://127.0.0.1:8765' } });
    const answer = window.__VELMOR__!.invoke;
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    window.__VELMOR__ = {
      ...window.__VELMOR__!,
      invoke: async (name, args) => {
        if (name === 'plugin:store|get') await held;
        return answer(name, args);
      },
    };
    screen = await mount(<SignInScreen />);
    await type(input('agent-email'), 'bo@example.com');
    await click(buttonByText(screen.root, 'Change'));
    await type(input('agent-server'), 'https://bo.example');
    release();
    await flush();
    expect(fake.calls.some((c) => c.name === 'plugin:store|get')).toBe(true);
    expect(input('agent-email').value).toBe('bo@example.com');
    expect(input('agent-server').value).toBe('https://bo.example');
  });

  it('normalises a bare host when the server field loses focus and sends to it', async () => {
    await open();
    const { sent } = installFakeFetch(() => jsonResponse(401, { error: 'Invalid email or password' }));
    await click(buttonByText(screen.root, 'Change'));
    const server = input('agent-server');
    await type(server, '  Agents.Example.org/ ');
    server.dispatchEvent(new Event('blur'));
    server.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    await flush(2);
    expect(input('agent-server').value).toBe('https://agents.example.org');
    await fillAndSubmit('ana@example.com', 'pw');
    expect(sent[0]!.url).toBe('https://agents.example.org/api/v1/agent/register');
    expect(errorText()).toBe('Invalid email or password');
  });

  it('blanks in the server field stop the sign-in with the invalid-address error', async () => {
    await open({ lastLogin: { email: 'ana@example.com', serverUrl: 'https://a.example' } });
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    await click(buttonByText(screen.root, 'Change'));
    await type(input('agent-server'), '   ');
    await fillAndSubmit('ana@example.com', 'pw');
    expect(sent).toHaveLength(0);
    expect(errorText()).toBe('Enter a valid server address, e.g. https://velmor.example.com');
    expect(input('agent-server')).not.toBeNull();
  });

  it('a network failure opens the server field with the unreachable text', async () => {
    await open({ lastLogin: { email: '', serverUrl: 'https://down.example' } });
    installFakeFetch(() => {
      throw new TypeError('Failed to fetch');
    });
    await fillAndSubmit('ana@example.com', 'pw');
    expect(errorText()).toBe('Cannot reach https://down.example. Check your internet connection and the server address.');
    expect(input('agent-server')).not.toBeNull();
  });

  it('shows Signing in... and disables the button while the request runs', async () => {
    await open();
    let answer!: (r: Response) => void;
    installFakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    await fillAndSubmit('ana@example.com', 'pw');
    const button = screen.$<HTMLButtonElement>('button[type=submit]')!;
    expect([button.disabled, button.textContent]).toEqual([true, 'Signing in...']);
    answer(jsonResponse(500, {}));
    await flush();
    expect([button.disabled, button.textContent]).toEqual([false, 'Sign in']);
  });

  it('toggles the password between hidden and shown', async () => {
    await open();
    const toggle = screen.$<HTMLButtonElement>('button[aria-label="Show password"]')!;
    await click(toggle);
    expect(input('agent-password').type).toBe('text');
    expect(toggle.getAttribute('aria-label')).toBe('Hide password');
    expect(toggle.title).toBe('Hide password');
  });

  it('goes through the workspace choice and the two-factor step to the signed-in state', async () => {
    await open({ lastLogin: { email: '', serverUrl: 'https://agents.example.org' } });
    const answers: ((req: SentRequest) => Response)[] = [
      () => jsonResponse(409, { error: { code: 'WORKSPACE_CHOICE' }, workspaces: WORKSPACES }),
      () => jsonResponse(401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' }),
      () => jsonResponse(401, { error: { code: 'MFA_INVALID', message: 'Invalid authentication code' } }),
      () => jsonResponse(200, { data: { token: 'tok-1', agentId: 'agt-1', tenantSlug: 'globex' } }),
    ];
    const { sent } = installFakeFetch((req) => answers[sent.length - 1]!(req));

    await fillAndSubmit('sam@example.com', 'secret');
    expect(screen.text()).toContain('Choose a workspace');
    expect(screen.text()).toContain('sam@example.com belongs to more than one workspace.');
    const list = screen.$('[aria-label="Your workspaces"]')!;
    expect([...list.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Aacme Corpacme›', 'GGlobexglobex›']);
    // the list's first workspace takes the focus: Enter or Space acts at once
    expect(document.activeElement).toBe(list.querySelector('button'));

    await click(buttonByText(screen.root, 'Globex'));
    await flush();
    expect(sent[1]!.json).toMatchObject({ email: 'sam@example.com', password: 'secret', tenantSlug: 'globex' });
    expect(screen.text()).toContain('Two-factor authentication');
    expect(document.activeElement).toBe(input('mfa-code'));
    const verify = buttonByText(screen.root, 'Verify');
    expect(verify.disabled).toBe(true);

    await type(input('mfa-code'), ' 000000 ');
    await submit(screen.$<HTMLFormElement>('form')!);
    await flush();
    expect(sent[2]!.json).toEqual({ mfaToken: 'm-1', mfaCode: '000000', hostname: 'desk-7', os: 'linux', agentVersion: '0.3.0' });
    expect(errorText()).toBe('Invalid authentication code');
    expect(input('mfa-code')).not.toBeNull();

    await type(input('mfa-code'), '123456');
    await submit(screen.$<HTMLFormElement>('form')!);
    await flush();
    expect(agentStore.getState().config).toMatchObject({ apiToken: 'tok-1', tenantSlug: 'globex' });
  });

  it('MFA_EXPIRED goes back to the credentials form with the password cleared', async () => {
    await open();
    const { sent } = installFakeFetch(() =>
      sent.length === 1
        ? jsonResponse(401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' })
        : jsonResponse(401, { error: { code: 'MFA_EXPIRED' } }),
    );
    await fillAndSubmit('ana@example.com', 'pw');
    await type(input('mfa-code'), '123456');
    await submit(screen.$<HTMLFormElement>('form')!);
    await flush();
    expect(errorText()).toBe('Your sign-in has expired. Please sign in again.');
    expect([input('agent-email').value, input('agent-password').value]).toEqual(['ana@example.com', '']);
    expect(document.activeElement).toBe(input('agent-email'));
  });

  it.each([
    ['Use a different account', 'workspaces'],
    ['Cancel', 'mfa'],
  ])('"%s" returns to the credentials form, e-mail kept, password cleared', async (label, step) => {
    await open();
    installFakeFetch(() =>
      step === 'mfa'
        ? jsonResponse(401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' })
        : jsonResponse(409, { error: { code: 'WORKSPACE_CHOICE' }, workspaces: WORKSPACES }),
    );
    await fillAndSubmit('ana@example.com', 'pw');
    await click(buttonByText(screen.root, label));
    await flush(2);
    expect([input('agent-email').value, input('agent-password').value]).toEqual(['ana@example.com', '']);
  });
});

describe('SignInScreen: the browser\'s own form checks', () => {
  const submitButton = () => screen.$<HTMLButtonElement>('button[type=submit]')!;
  // Enter in a field submits the form the way the engine does, its checks first. A press of the
  // button moves the focus to it first, so an open server field loses it (and is normalised).
  const ways: [string, () => Promise<void>][] = [
    ['Enter', async () => { await actSubmit(() => form().requestSubmit()); }],
    ['the Sign in button', async () => {
      const server = screen.$<HTMLInputElement>('#agent-server');
      if (server) await actSubmit(() => server.dispatchEvent(new FocusEvent('blur')));
      await click(submitButton());
    }],
  ];
  async function actSubmit(fn: () => void) {
    const { act } = await import('preact/test-utils');
    await act(async () => fn());
  }

  it('the form is checked by the engine', async () => {
    await open();
    expect(form().noValidate).toBe(false);
    expect([input('agent-email').type, input('agent-email').required, input('agent-password').required]).toEqual([
      'email', true, true,
    ]);
  });

  it.each(ways)('%s: an e-mail that is no address, then an empty password, send nothing', async (_way, press) => {
    await open();
    const { sent } = installFakeFetch(() => jsonResponse(200, {}));
    await type(input('agent-email'), 'not an address');
    await type(input('agent-password'), 'pw');
    await press();
    await type(input('agent-email'), 'ana@example.com');
    await type(input('agent-password'), '');
    await press();
    await flush();
    expect(sent).toHaveLength(0);
    expect(errorText()).toBe('');
  });

  // [way, text in the open server field, where the sign-in goes or null when the engine refuses]
  const [enter, button] = ways.map(([name]) => name);
  const press = (way: string) => ways.find(([name]) => name === way)![1]();
  it.each([
    [enter, 'my server', null],
    [enter, '127.0.0.1:8765', null],
    [enter, 'http://127.0.0.1:8765/', 'http://127.0.0.1:8765'],
    [button, 'my server', null],
    [button, '127.0.0.1:8765', 'https://127.0.0.1:8765'],
  ] as [string, string, string | null][])(
    '%s with %j in the open server field: %j',
    async (way, text, server) => {
      await open();
      const { sent } = installFakeFetch(() => jsonResponse(401, { error: 'Invalid email or password' }));
      await click(buttonByText(screen.root, 'Change'));
      await type(input('agent-email'), 'ana@example.com');
      await type(input('agent-password'), 'pw');
      await type(input('agent-server'), text);
      await press(way);
      await flush();
      if (server === null) {
        // the engine's own hint, not the page's banner
        expect(input('agent-server').validity.typeMismatch).toBe(true);
        expect([sent.length, errorText()]).toEqual([0, '']);
      } else {
        expect(sent.map((r) => r.url)).toEqual([`${server}/api/v1/agent/register`]);
        expect(errorText()).toBe('Invalid email or password');
      }
    },
  );
});

describe('SignInScreen: while the error banner shows', () => {
  const marks = () => ({
    email: input('agent-email').getAttribute('aria-invalid'),
    password: input('agent-password').getAttribute('aria-invalid'),
    describedBy: form().getAttribute('aria-describedby'),
  });
  const shown = { email: 'true', password: 'true', describedBy: 'login-error' };

  // [case, server address, answer of the sign-in]; every error marks both fields
  const cases: [string, string, () => Response][] = [
    ['a refusal by the server', 'https://a.example', () => jsonResponse(401, { error: 'Invalid email or password' })],
    ['a refusal without a message', 'https://a.example', () => jsonResponse(400, {})],
    ['no answer', 'https://a.example', () => { throw new TypeError('Failed to fetch'); }],
    ['an answer without a token', 'https://a.example', () => jsonResponse(200, { data: {} })],
    ['an address that does not normalise', '   ', () => jsonResponse(200, {})],
  ];

  it.each(cases)('%s: e-mail and password are marked invalid, the form is described by the banner', async (_name, server, answer) => {
    await open({ lastLogin: { email: '', serverUrl: server } });
    expect(marks()).toEqual({ email: null, password: null, describedBy: null });
    installFakeFetch(answer);
    await fillAndSubmit('ana@example.com', 'pw');
    expect(errorText()).not.toBe('');
    expect(marks()).toEqual(shown);
  });

  it('an expired two-factor sign-in marks both fields of the credentials form it returns to', async () => {
    await open();
    const { sent } = installFakeFetch(() =>
      sent.length === 1
        ? jsonResponse(401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' })
        : jsonResponse(401, { error: { code: 'MFA_EXPIRED' } }),
    );
    await fillAndSubmit('ana@example.com', 'pw');
    await type(input('mfa-code'), '123456');
    await submit(form());
    await flush();
    expect(errorText()).toBe('Your sign-in has expired. Please sign in again.');
    expect(marks()).toEqual(shown);
  });

  it('the marks go with the banner when the next sign-in starts', async () => {
    agentStore.setState({ signedOutReason: 'Your session has ended. Please sign in again.' });
    await open();
    expect(marks()).toEqual(shown);
    installFakeFetch(() => new Promise<Response>(() => {}));
    await fillAndSubmit('ana@example.com', 'pw');
    expect(errorText()).toBe('');
    expect(marks()).toEqual({ email: null, password: null, describedBy: null });
  });
});

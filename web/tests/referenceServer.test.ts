// @vitest-environment node
// The page's sign-in, restore and sign-out logic against the real reference server
// on 127.0.0.1 (which refuses any request whose headers or members are out of place).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

const g = globalThis as unknown as { window: unknown };
g.window ??= globalThis;

const { registerAgent } = await import('../src/session/signIn');
const { restoreSession, signOut } = await import('../src/session/session');
const { agentStore, initialFields } = await import('../src/state/agentStore');
const { installFakeBridge } = await import('../fake/desk');

let server: ChildProcess;
let url = '';

beforeAll(async () => {
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  server = spawn(python, [new URL('../../tools/agent-server/server.py', import.meta.url).pathname, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: server.stdout! }).once('line', resolve);
    server.once('exit', (code) => reject(new Error(`agent server exited with ${code}`)));
  });
  url = /http:\/\/127\.0\.0\.1:\d+/.exec(line)![0];
});
afterAll(() => {
  server?.kill();
});
beforeEach(() => {
  agentStore.setState(initialFields());
});

describe('with the reference server', () => {
  it('signs in through workspace choice and two-factor, restores, signs out, and the token is refused', async () => {
    const bridge = installFakeBridge();
    const request = { serverUrl: url, email: 'sam@example.com', password: 's3cret pass' };

    const choice = await registerAgent(request);
    expect(choice).toMatchObject({ kind: 'workspaces', workspaces: [{ slug: 'acme' }, { slug: 'globex' }] });
    const mfa = await registerAgent({ ...request, workspaceSlug: 'globex' });
    expect(mfa.kind).toBe('mfa');
    const token = (mfa as { mfaToken: string }).mfaToken;
    expect(await registerAgent({ ...request, mfa: { mfaToken: token, mfaCode: '000000' } })).toMatchObject({
      kind: 'failed', message: 'Invalid authentication code',
    });
    const done = await registerAgent({ ...request, mfa: { mfaToken: token, mfaCode: '123456' } });
    expect(done.kind).toBe('signed-in');
    const config = agentStore.getState().config!;
    expect(config).toMatchObject({ tenantSlug: 'globex', tenantId: 't-globex', userName: 'Sam Reed' });
    const savedToken = bridge.calls.find((c) => c.name === 'save_agent_token')!.args.token as string;
    expect(savedToken).toBe(config.apiToken);

    // a restart: fresh state, the stored session and the kept token
    const settings = bridge.settings();
    agentStore.setState(initialFields());
    const restarted = installFakeBridge(settings, { load_agent_token: { token: savedToken, warning: null } });
    await restoreSession();
    expect(agentStore.getState().config).toEqual(config);
    expect(agentStore.getState().isConnected).toBe(true);

    await signOut();
    await new Promise((r) => setTimeout(r, 200)); // the logout request is sent and forgotten
    expect(restarted.settings()).toEqual({});

    agentStore.setState(initialFields());
    installFakeBridge(settings, { load_agent_token: { token: savedToken, warning: null } });
    await restoreSession();
    expect(agentStore.getState().config).toBeNull();
    expect(agentStore.getState().signedOutReason).toBe('Your session has ended. Please sign in again.');
  });

  it('a wrong password shows the server message', async () => {
    installFakeBridge();
    expect(await registerAgent({ serverUrl: url, email: 'ana@example.com', password: 'nope' })).toEqual({
      kind: 'failed', message: 'Invalid email or password', openServerField: false,
    });
  });
});

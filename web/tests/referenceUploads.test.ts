// @vitest-environment node
// The upload loop and the screenshot step against the real reference server on
// 127.0.0.1, which answers 400 to any body whose members or values are out of place.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const g = globalThis as unknown as { window: unknown };
g.window ??= globalThis;

const { registerAgent } = await import('../src/session/signIn');
const { agentStore, initialFields } = await import('../src/state/agentStore');
const { uploadControl } = await import('../src/sync/uploadControl');
const { uploadActivityBatch } = await import('../src/sync/uploadLoop');
const { captureAndUploadScreenshot } = await import('../src/sync/screenshots');
const { installFakeDesk, sampleEvent } = await import('../fake/desk');

// a 1 by 1 PNG
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
let server: ChildProcess;
let url = '';
const s = () => agentStore.getState();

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
  uploadControl.uploadLoopActive = true;
  uploadControl.uploadInFlight = false;
});

async function signIn() {
  const desk = installFakeDesk();
  desk.image = PNG;
  const outcome = await registerAgent({ serverUrl: url, email: 'ana@example.com', password: 'correct horse' });
  expect(outcome.kind).toBe('signed-in');
  s().setTracking(true);
  return desk;
}

describe('uploads to the reference server', () => {
  it('takes a batch with cut texts, left-out members and an anomaly object', async () => {
    const desk = await signIn();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    desk.report = { repetitive_input: true, no_app_switch: false, mouse_no_clicks: false, details: ['steady typing'] };
    desk.queue.push(
      sampleEvent({ window_title: 'é'.repeat(499) + '😀😀', url: 'https://example.org/' + 'p'.repeat(3_000) }),
      sampleEvent({ event_type: '', app_name: '', window_title: '', url: '', duration_seconds: null }),
      sampleEvent({ event_type: 'idle', metadata: { anomaly: { own: true } } }),
    );
    await uploadActivityBatch(s().config!);
    expect(errors).not.toHaveBeenCalled();
    expect([s().isConnected, s().lastSyncAt !== null, desk.queue.length]).toEqual([true, true, 0]);
    errors.mockRestore();
  });

  it('takes a screenshot with and without an address', async () => {
    await signIn();
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    s().setCurrentWindow('Browser', 'Docs', 'docs.example.org');
    await captureAndUploadScreenshot(s().config!);
    s().setCurrentWindow('', '', '');
    await captureAndUploadScreenshot(s().config!);
    expect(warnings).not.toHaveBeenCalled();
    expect(s().screenshotsTaken).toBe(2);
    warnings.mockRestore();
  });

  it('refuses the token after sign-out: the events go back and the session ends', async () => {
    const desk = await signIn();
    const config = s().config!;
    s().logout();
    await vi.waitFor(async () => {
      const r = await fetch(`${url}/api/v1/agent/heartbeat`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'x-tenant-id': config.tenantId, Authorization: `Bearer ${config.apiToken}` },
        body: JSON.stringify({ agentId: config.agentId, status: 'online' }),
      });
      expect(r.status).toBe(401);
    });
    agentStore.setState({ config, isTracking: true });
    uploadControl.uploadLoopActive = true;
    desk.queue.push(sampleEvent());
    await uploadActivityBatch(config);
    expect(desk.queue).toHaveLength(1);
    expect(s().config).toBeNull();
    expect(s().signedOutReason).toBe('Your session has ended. Sign in again to resume tracking.');
  });
});

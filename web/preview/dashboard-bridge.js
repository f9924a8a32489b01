// A canned stand-in for the shell bridge, the desktop and the server, for looking at
// the dashboard in a plain browser. It signs in with canned answers, then drives the
// screen into a state: ?view=stopped|tracking|paused|break|close&theme=light|dark
(function () {
  const q = new URLSearchParams(location.search);
  const view = q.get('view') || 'tracking';
  const files = { 'agent-config.json': { themeMode: q.get('theme') || 'light', lastLogin: { email: 'sam.reyes@acme.example', serverUrl: 'https://agents.example.org' } } };
  const listeners = {};
  const queue = [];
  const windows = [
    { app_name: 'Code', title: 'trackingLoops.ts — velmor-agent — Code', url: null },
    { app_name: 'Firefox', title: 'Pull request #412 · acme/velmor-agent', url: 'https://github.com/acme/velmor-agent/pull/412' },
    { app_name: 'Firefox', title: 'Sprint board', url: 'www.linear.app/acme/board' },
    { app_name: 'Slack', title: 'Slack | #release | Acme', url: null },
    { app_name: 'Code', title: 'uploadLoop.ts — velmor-agent — Code', url: null },
    { app_name: 'Firefox', title: 'MDN: setInterval', url: 'https://developer.mozilla.org/en-US/docs/Web/API/setInterval' },
    { app_name: 'Terminal', title: 'sam@desk-7: ~/src', url: null },
  ];
  let sample = 0;
  window.__VELMOR__ = {
    async invoke(name, args) {
      const file = files['agent-config.json'];
      switch (name) {
        case 'plugin:store|load': return 1;
        case 'plugin:store|get': return args.key in file ? [file[args.key], true] : [null, false];
        case 'plugin:store|set': file[args.key] = args.value; return null;
        case 'plugin:store|delete': return delete file[args.key];
        case 'load_agent_token': return { token: null, warning: null };
        case 'save_agent_token': return { persisted: true, warning: null };
        case 'get_device_info': return { hostname: 'desk-7', os: 'linux', arch: 'x86_64' };
        case 'get_idle_time': return 3;
        case 'get_active_window': {
          const w = windows[sample++ % windows.length];
          return { ...w, timestamp: new Date().toISOString().replace('Z', '+00:00') };
        }
        case 'get_input_stats': return { keyboardEvents: 120, mouseClicks: 14, mouseMovements: 300 };
        case 'check_anomalies': return { repetitive_input: false, no_app_switch: false, mouse_no_clicks: false, details: [] };
        case 'push_activity': queue.push(args.event); return queue.length;
        case 'drain_activities': return queue.splice(0);
        case 'pending_activity_count': return queue.length;
        case 'settle_activities': return null;
        case 'capture_screenshot': return 'iVBORw0KGgo=';
        case 'plugin:event|listen': return 1;
        default: return null;
      }
    },
    async listen(event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      return async () => {};
    },
  };
  const two = (n) => String(n).padStart(2, '0');
  const clock = (d) => `${two(d.getHours())}:${two(d.getMinutes())}`;
  const now = new Date();
  const breakSchedule = view === 'break'
    ? [{ name: 'Lunch', enabled: true, startTime: clock(new Date(now - 60_000)), endTime: clock(new Date(+now + 45 * 60_000)) }]
    : [];
  const json = (status, body) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
  window.fetch = async (url) => {
    if (String(url).endsWith('/api/v1/agent/register')) {
      return json(200, { data: {
        token: 'tok-preview', agentId: 'agt-7', tenantId: 't-acme', tenantSlug: 'acme', userName: 'Sam Reyes',
        userEmail: 'sam.reyes@acme.example', screenshotIntervalSeconds: 300, activitySyncIntervalSeconds: 60,
        heartbeatIntervalSeconds: 30, idleThresholdSeconds: 300, screenshotsEnabled: true, breakSchedule,
      } });
    }
    return json(200, {});
  };
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const byLabel = (label) => document.querySelector(`button[aria-label="${label}"]`);
  window.addEventListener('load', async () => {
    await wait(100);
    const pw = document.getElementById('agent-password');
    pw.value = 'secret'; pw.dispatchEvent(new Event('input', { bubbles: true }));
    await wait(300);
    document.querySelector('form').requestSubmit();
    await wait(500);
    if (view === 'stopped') return;
    byLabel('Start tracking').click();
    await wait(view === 'break' ? 2_000 : 185_000);
    if (view === 'paused') byLabel('Pause tracking').click();
    if (view === 'close') for (const h of listeners['close-requested-while-tracking'] || []) h({ event: 'close-requested-while-tracking', id: 1, payload: null });
  });
})();

// A canned stand-in for the shell bridge and the server, for looking at the sign-in
// screens in a plain browser: ?view=credentials|workspaces|mfa|error&theme=light|dark
(function () {
  const q = new URLSearchParams(location.search);
  const view = q.get('view') || 'credentials';
  // ?server=URL talks to a real server (e.g. tools/agent-server) instead of canned answers
  const server = q.get('server');
  const files = { 'agent-config.json': { themeMode: q.get('theme') || 'light', lastLogin: { email: 'sam@example.com', serverUrl: server || 'https://agents.example.org' } } };
  window.__VELMOR__ = {
    async invoke(name, args) {
      if (name === 'plugin:store|load') return 1;
      const file = files['agent-config.json'];
      if (name === 'plugin:store|get') return args.key in file ? [file[args.key], true] : [null, false];
      if (name === 'plugin:store|set') { file[args.key] = args.value; return null; }
      if (name === 'plugin:store|delete') { return delete file[args.key]; }
      if (name === 'plugin:store|save') return null;
      if (name === 'load_agent_token') return { token: null, warning: null };
      if (name === 'save_agent_token') return { persisted: true, warning: null };
      if (name === 'get_device_info') return { hostname: 'desk-7', os: 'linux', arch: 'x86_64' };
      return null;
    },
    async listen() { return async () => {}; },
  };
  const json = (status, body) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
  if (!server) window.fetch = async (url, init) => {
    const body = JSON.parse(init.body || '{}');
    if (view === 'error') throw new TypeError('Failed to fetch');
    if (!body.tenantSlug) return json(409, { error: { code: 'WORKSPACE_CHOICE' }, workspaces: [ { name: 'Acme Corporation', slug: 'acme' }, { name: 'Globex', slug: 'globex' } ] });
    return json(401, { error: { code: 'MFA_REQUIRED' }, mfaToken: 'm-1' });
  };
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  window.addEventListener('load', async () => {
    if (view === 'credentials') return;
    await wait(100);
    const pw = document.getElementById('agent-password');
    pw.value = q.get('password') || 'secret'; pw.dispatchEvent(new Event('input', { bubbles: true }));
    await wait(500); // let the page render the typed password before submitting
    document.querySelector('form').requestSubmit();
    await wait(800);
    if (view === 'mfa' || view === 'signed-in') {
      [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Globex')).click();
    }
    if (view === 'signed-in') {
      await wait(800);
      const code = document.getElementById('mfa-code');
      code.value = '123456'; code.dispatchEvent(new Event('input', { bubbles: true }));
      await wait(500);
      document.querySelector('form').requestSubmit();
    }
  });
})();

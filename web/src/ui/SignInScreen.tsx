import { useEffect, useRef, useState } from 'preact/hooks';
import { EXAMPLE_SERVER_URL, DEFAULT_SERVER_URL, invalidServerMessage, normalizeServerUrl } from '../server/connection';
import { registerAgent, type SignInOutcome } from '../session/signIn';
import { KEY_LAST_LOGIN, readSetting } from '../settings';
import { agentStore } from '../state/agentStore';
import type { LastLogin, Workspace } from '../types';
import { AGENT_VERSION } from '../version';
import { EyeIcon, EyeOffIcon, LockIcon, MailIcon, ServerIcon, ShieldIcon, Spinner } from './icons';
import { IconField } from './IconField';
import { MfaStep } from './MfaStep';
import { WorkspaceChooser } from './WorkspaceChooser';
import { logger } from '../lib/log';

const log = logger('auth');

export const EMAIL_PLACEHOLDER = 'you@company.com';

const inputClass =
  'w-full rounded-md border border-input bg-card py-2 pr-3 pl-9 text-sm text-foreground placeholder:text-subtle-foreground focus:border-ring focus:outline-none focus:[box-shadow:0_0_0_2px_hsl(var(--ring)/.3)] disabled:opacity-60 aria-[invalid=true]:border-destructive';

export function SignInScreen() {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState(() => agentStore.getState().signedOutReason ?? '');
  const [busy, setBusy] = useState(false);
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [chosenSlug, setChosenSlug] = useState<string | null>(null);
  const [mfaToken, setMfaToken] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [serverAddress, setServerAddress] = useState(DEFAULT_SERVER_URL);
  const [serverOpen, setServerOpen] = useState(false);
  const [passwordShown, setPasswordShown] = useState(false);
  const mounted = useRef(true);
  // What the user typed before the last sign-in was read back stays as typed.
  const edited = useRef({ email: false, server: false });
  const emailRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    mounted.current = true;
    readSetting<LastLogin>(KEY_LAST_LOGIN)
      .then((last) => {
        if (!mounted.current || !last || typeof last !== 'object') return;
        if (typeof last.email === 'string' && last.email !== '' && !edited.current.email) setEmail(last.email);
        if (typeof last.serverUrl === 'string' && last.serverUrl !== '' && !edited.current.server) {
          setServerAddress(last.serverUrl);
        }
      })
      .catch((e: unknown) => log.debug('Could not read the last sign-in:', e));
    return () => {
      mounted.current = false;
    };
  }, []);

  const view = mfaToken !== null ? 'mfa' : workspaces !== null ? 'workspaces' : 'credentials';
  useEffect(() => {
    if (view === 'credentials') emailRef.current?.focus();
  }, [view]);

  const apply = (outcome: SignInOutcome) => {
    switch (outcome.kind) {
      case 'workspaces':
        setWorkspaces(outcome.workspaces);
        break;
      case 'mfa':
        setWorkspaces(null);
        setMfaToken(outcome.mfaToken);
        break;
      case 'mfa-expired':
        setWorkspaces(null);
        setMfaToken(null);
        setCode('');
        setPassword('');
        setError(outcome.message);
        break;
      case 'failed':
        if (outcome.openServerField) setServerOpen(true);
        setError(outcome.message);
        break;
      case 'signed-in':
        setMfaToken(null);
        setCode('');
        break;
    }
  };

  const signIn = async (workspaceSlug?: string, mfa?: { mfaToken: string; mfaCode: string }) => {
    const serverUrl = normalizeServerUrl(serverAddress);
    if (serverUrl === null) {
      setServerOpen(true);
      setError(invalidServerMessage());
      return;
    }
    setError('');
    setBusy(true);
    setChosenSlug(workspaceSlug ?? null);
    try {
      const outcome = await registerAgent({ serverUrl, email, password, workspaceSlug, mfa });
      if (mounted.current) apply(outcome);
    } finally {
      if (mounted.current) {
        setBusy(false);
        setChosenSlug(null);
      }
    }
  };

  const onServerBlur = () => {
    const normalised = normalizeServerUrl(serverAddress);
    if (normalised !== null) setServerAddress(normalised);
  };

  const hasError = error !== '';

  return (
    <div class="flex h-screen flex-col overflow-y-auto bg-background">
      <main class="mx-auto flex w-full max-w-sm flex-1 flex-col justify-center px-5 py-6">
        <div class="mb-5 flex flex-col items-center text-center">
          <span
            aria-hidden="true"
            class="mb-3 flex size-11 items-center justify-center rounded-xl bg-[#D6B56D] text-lg font-bold text-[#242424] [box-shadow:0_0_0_2px_#B99145]"
          >
            V
          </span>
          <h1 class="text-xl font-semibold tracking-tight text-foreground">Welcome back</h1>
          <p class="mt-1 text-sm text-muted-foreground">Sign in to VelmorDesk Agent</p>
        </div>

        <div class="rounded-xl border border-border bg-card p-5 elevation-card">
          {hasError && (
            <div
              id="login-error"
              role="alert"
              class="mb-4 rounded-md border border-destructive/30 bg-destructive-soft px-3 py-2 text-sm text-destructive"
            >
              {error}
            </div>
          )}

          {view === 'mfa' && (
            <MfaStep
              code={code}
              busy={busy}
              onCodeInput={setCode}
              onSubmit={() => {
                const trimmed = code.trim();
                if (mfaToken !== null && trimmed !== '') void signIn(undefined, { mfaToken, mfaCode: trimmed });
              }}
              onCancel={() => {
                setMfaToken(null);
                setCode('');
                setPassword('');
                setError('');
              }}
            />
          )}

          {view === 'workspaces' && workspaces && (
            <WorkspaceChooser
              email={email}
              workspaces={workspaces}
              busy={busy}
              chosenSlug={chosenSlug}
              onChoose={(slug) => void signIn(slug)}
              onBack={() => {
                setWorkspaces(null);
                setPassword('');
              }}
            />
          )}

          {view === 'credentials' && (
            <form
              class="flex flex-col gap-4"
              aria-describedby={hasError ? 'login-error' : undefined}
              onSubmit={(e) => {
                e.preventDefault();
                void signIn();
              }}
            >
              <div class="flex flex-col gap-1.5">
                <label for="agent-email" class="text-xs font-medium text-foreground">
                  Email address
                </label>
                <IconField
                  icon={MailIcon}
                  inputRef={emailRef}
                  id="agent-email"
                  type="email"
                  autocomplete="email"
                  required
                  placeholder={EMAIL_PLACEHOLDER}
                  value={email}
                  aria-invalid={hasError ? 'true' : undefined}
                  onInput={(e) => {
                    edited.current.email = true;
                    setEmail(e.currentTarget.value);
                  }}
                  class={inputClass}
                />
              </div>

              <div class="flex flex-col gap-1.5">
                <label for="agent-password" class="text-xs font-medium text-foreground">
                  Password
                </label>
                <IconField
                  icon={LockIcon}
                  id="agent-password"
                  type={passwordShown ? 'text' : 'password'}
                  autocomplete="current-password"
                  required
                  placeholder="••••••••"
                  value={password}
                  aria-invalid={hasError ? 'true' : undefined}
                  onInput={(e) => setPassword(e.currentTarget.value)}
                  class={`${inputClass} pr-10`}
                >
                  <button
                    type="button"
                    aria-label={passwordShown ? 'Hide password' : 'Show password'}
                    title={passwordShown ? 'Hide password' : 'Show password'}
                    onClick={() => setPasswordShown((shown) => !shown)}
                    class="absolute top-1/2 right-1.5 flex size-7 [translate:0_-50%] items-center justify-center rounded-md text-subtle-foreground hover:bg-accent hover:text-foreground"
                  >
                    {passwordShown ? <EyeOffIcon /> : <EyeIcon />}
                  </button>
                </IconField>
              </div>

              <div class="flex flex-col gap-2">
                <button
                  type="button"
                  aria-expanded={serverOpen}
                  aria-controls="agent-server-field"
                  onClick={() => setServerOpen((open) => !open)}
                  class="flex w-full items-center gap-2 rounded-md bg-muted px-3 py-2 text-left text-xs text-muted-foreground hover:bg-accent"
                >
                  <ServerIcon size={14} class="shrink-0" />
                  <span class="min-w-0 flex-1 truncate">Server: {serverAddress || 'not set'}</span>
                  <span class="shrink-0 font-medium text-foreground">{serverOpen ? 'Done' : 'Change'}</span>
                </button>
                {serverOpen && (
                  <div id="agent-server-field" class="flex flex-col gap-1.5">
                    <label for="agent-server" class="text-xs font-medium text-foreground">
                      Server address
                    </label>
                    <IconField
                      icon={ServerIcon}
                      id="agent-server"
                      type="url"
                      spellcheck={false}
                      autocomplete="url"
                      placeholder={EXAMPLE_SERVER_URL}
                      value={serverAddress}
                      onInput={(e) => {
                        edited.current.server = true;
                        setServerAddress(e.currentTarget.value);
                      }}
                      onBlur={onServerBlur}
                      class={inputClass}
                    />
                    <p class="text-2xs text-muted-foreground">Ask your administrator if you are not sure.</p>
                  </div>
                )}
              </div>

              <button
                type="submit"
                disabled={busy}
                class="flex h-10 w-full items-center justify-center gap-2 rounded-md bg-action text-sm font-semibold text-action-foreground elevation-xs hover:bg-action-hover hover:text-action-hover-foreground disabled:cursor-not-allowed disabled:opacity-60"
              >
                {busy ? (
                  <>
                    <Spinner />
                    Signing in...
                  </>
                ) : (
                  'Sign in'
                )}
              </button>
            </form>
          )}
        </div>

        <p class="mt-4 flex items-center justify-center gap-1.5 text-xs text-muted-foreground">
          <ShieldIcon size={14} />
          Sign in with your VelmorDesk work account
        </p>
      </main>
      <footer class="pb-3 text-center text-2xs text-subtle-foreground">VelmorDesk Agent v{AGENT_VERSION}</footer>
    </div>
  );
}

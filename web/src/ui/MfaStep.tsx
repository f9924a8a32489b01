import { useEffect, useRef } from 'preact/hooks';
import { IconField } from './IconField';
import { KeyIcon, Spinner } from './icons';

interface Props {
  code: string;
  busy: boolean;
  onCodeInput(code: string): void;
  onSubmit(): void;
  onCancel(): void;
}

export function MfaStep({ code, busy, onCodeInput, onSubmit, onCancel }: Props) {
  const codeRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    codeRef.current?.focus();
  }, []);
  // The field is disabled while busy and loses the focus; give it back afterwards.
  useEffect(() => {
    if (!busy) codeRef.current?.focus();
  }, [busy]);

  return (
    <form
      class="flex flex-col gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      <div>
        <h2 class="text-base font-semibold text-foreground">Two-factor authentication</h2>
        <p class="mt-1 text-sm text-muted-foreground">
          Enter the 6-digit code from your authenticator app, or one of your recovery codes.
        </p>
      </div>
      <div class="flex flex-col gap-1.5">
        <label for="mfa-code" class="text-xs font-medium text-foreground">
          Authentication code
        </label>
        <IconField
          icon={KeyIcon}
          inputRef={codeRef}
          id="mfa-code"
          type="text"
          autocomplete="one-time-code"
          maxLength={16}
          required
          disabled={busy}
          placeholder="123456"
          value={code}
          onInput={(e) => onCodeInput(e.currentTarget.value)}
          class="w-full rounded-md border border-input bg-card py-2 pr-3 pl-9 font-mono text-sm tracking-widest text-foreground placeholder:text-subtle-foreground focus:border-ring focus:outline-none focus:[box-shadow:0_0_0_2px_hsl(var(--ring)/.3)] disabled:opacity-60"
        />
      </div>
      <button
        type="submit"
        disabled={busy || code.trim() === ''}
        class="flex h-10 w-full items-center justify-center gap-2 rounded-md bg-action text-sm font-semibold text-action-foreground elevation-xs hover:bg-action-hover hover:text-action-hover-foreground disabled:cursor-not-allowed disabled:opacity-60"
      >
        {busy ? (
          <>
            <Spinner />
            Verifying…
          </>
        ) : (
          'Verify'
        )}
      </button>
      <button
        type="button"
        onClick={onCancel}
        class="self-center text-sm font-medium text-muted-foreground hover:text-foreground"
      >
        Cancel
      </button>
    </form>
  );
}

import { useRef } from 'preact/hooks';
import type { Workspace } from '../types';
import { useFocusOnShow } from './focus';

interface Props {
  email: string;
  workspaces: Workspace[];
  busy: boolean;
  chosenSlug: string | null;
  onChoose(slug: string): void;
  onBack(): void;
}

export function WorkspaceChooser({ email, workspaces, busy, chosenSlug, onChoose, onBack }: Props) {
  const root = useRef<HTMLDivElement>(null);
  useFocusOnShow(root);
  return (
    <div ref={root} class="flex flex-col gap-4">
      <div>
        <h2 class="text-base font-semibold text-foreground">Choose a workspace</h2>
        <p class="mt-1 text-sm break-words text-muted-foreground">{email} belongs to more than one workspace.</p>
      </div>
      <ul aria-label="Your workspaces" class="flex flex-col gap-2">
        {workspaces.map((workspace) => {
          const name = String(workspace.name ?? '');
          const slug = String(workspace.slug ?? '');
          return (
            <li key={slug}>
              <button
                type="button"
                disabled={busy}
                onClick={() => onChoose(slug)}
                class="flex w-full items-center gap-3 rounded-lg border border-border bg-card px-3 py-2.5 text-left hover:border-border-strong hover:bg-accent disabled:cursor-not-allowed disabled:opacity-60"
              >
                <span
                  aria-hidden="true"
                  class="flex size-8 shrink-0 items-center justify-center rounded-md bg-primary-soft text-sm font-semibold text-primary"
                >
                  {name.charAt(0).toUpperCase()}
                </span>
                <span class="flex min-w-0 flex-1 flex-col">
                  <span class="truncate text-sm font-medium text-foreground">{name}</span>
                  <span class="truncate text-xs text-muted-foreground">{slug}</span>
                </span>
                <span aria-hidden="true" class="text-lg text-subtle-foreground">
                  {busy && chosenSlug === slug ? '…' : '›'}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      <button
        type="button"
        onClick={onBack}
        class="self-center text-sm font-medium text-muted-foreground hover:text-foreground"
      >
        Use a different account
      </button>
    </div>
  );
}

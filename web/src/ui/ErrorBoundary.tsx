import { Component, type ComponentChildren } from 'preact';
import { AlertIcon } from './icons';

interface State {
  hasError: boolean;
  error: unknown;
}

function messageOf(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text || 'An unexpected error occurred';
}

export class ErrorBoundary extends Component<{ children: ComponentChildren }, State> {
  state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown) {
    this.setState({ hasError: true, error });
  }

  render() {
    if (!this.state.hasError) return this.props.children;
    return (
      <div role="alert" class="flex h-screen flex-col items-center justify-center gap-3 bg-background p-6 text-center">
        <span class="flex size-10 items-center justify-center rounded-full bg-destructive-soft text-destructive">
          <AlertIcon size={20} />
        </span>
        <h1 class="text-base font-semibold text-foreground">Something went wrong</h1>
        <p class="max-w-xs text-sm break-words text-muted-foreground">{messageOf(this.state.error)}</p>
        <button
          type="button"
          class="rounded-md border border-border bg-card px-4 py-2 text-sm font-medium text-foreground elevation-xs hover:bg-accent"
          onClick={() => this.setState({ hasError: false, error: null })}
        >
          Try again
        </button>
      </div>
    );
  }
}

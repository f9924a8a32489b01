export function RestoreScreen() {
  return (
    <div
      role="status"
      aria-live="polite"
      class="flex h-screen flex-col items-center justify-center gap-3 bg-background text-muted-foreground"
    >
      <span class="size-8 animate-spin rounded-full border-[3px] border-border border-t-primary" />
      <p class="text-sm">Restoring session…</p>
    </div>
  );
}

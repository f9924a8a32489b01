import type { ComponentChildren } from 'preact';
import { formatShortDuration } from './format';

export interface TopListProps {
  title: string;
  icon: ComponentChildren;
  items: [string, number][];
  emptyText: string;
}

/** Width of a row's bar: its share of the first row, in whole per cent, at least 4. */
export function barPercent(seconds: number, first: number): number {
  return first > 0 ? Math.max(4, Math.round((seconds / first) * 100)) : 4;
}

export function TopList({ title, icon, items, emptyText }: TopListProps) {
  const first = items[0]?.[1] ?? 0;
  return (
    <section class="rounded-lg border border-border bg-card p-3 elevation-xs" aria-label={title}>
      <h2 class="mb-2 flex items-center gap-1.5 text-xs font-semibold">
        <span class="text-muted-foreground">{icon}</span>
        {title}
      </h2>
      {items.length === 0 ? (
        <p class="text-2xs text-subtle-foreground">{emptyText}</p>
      ) : (
        <ul class="flex flex-col gap-2">
          {items.map(([name, seconds]) => (
            <li key={name} class="text-xs">
              <div class="flex items-center justify-between gap-2">
                <span class="min-w-0 truncate" title={name}>
                  {name}
                </span>
                <span class="shrink-0 [font-variant-numeric:tabular-nums] text-muted-foreground">{formatShortDuration(seconds)}</span>
              </div>
              <div class="mt-1 h-1 rounded-full bg-muted">
                <div
                  class="h-1 rounded-full bg-action"
                  style={{ width: `${barPercent(seconds, first)}%` }}
                  data-bar={barPercent(seconds, first)}
                />
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

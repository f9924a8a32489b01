import type { ComponentChildren } from 'preact';
import { asText } from './asText';

export interface StatTileProps {
  label: string;
  value: ComponentChildren;
  icon: ComponentChildren;
  accent?: boolean;
  hint?: string | null;
}

/**
 * One figure of the session with its label, icon and an optional hint line. A number is shown
 * as its text: the renderer writes a text node of the number 0 again at every render.
 */
export function StatTile({ label, value, icon, accent = false, hint }: StatTileProps) {
  return (
    <div class="rounded-lg border border-border bg-card p-3 elevation-xs" data-stat={label}>
      <div class="flex items-center justify-between gap-2">
        <span class="truncate text-2xs font-medium text-muted-foreground">{label}</span>
        <span
          class={`flex size-6 shrink-0 items-center justify-center rounded-md ${
            accent ? 'bg-teal-soft text-teal-strong' : 'bg-muted text-muted-foreground'
          }`}
        >
          {icon}
        </span>
      </div>
      <p class={`mt-1 text-xl font-semibold [font-variant-numeric:tabular-nums] ${accent ? 'text-teal-strong' : ''}`}>{asText(value)}</p>
      {hint && <p class="text-2xs text-subtle-foreground [font-variant-numeric:tabular-nums]">{hint}</p>}
    </div>
  );
}

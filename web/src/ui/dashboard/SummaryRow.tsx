import type { ComponentChildren } from 'preact';
import { asText } from './asText';

export interface SummaryRowProps {
  label: string;
  value: ComponentChildren;
  tone?: 'green' | 'amber';
  bold?: boolean;
}

/** One line of a summary section: the label at the left, the value at the right. */
export function SummaryRow({ label, value, tone, bold = false }: SummaryRowProps) {
  const colour = tone === 'green' ? 'text-success' : tone === 'amber' ? 'text-warning' : '';
  return (
    <div
      class={`flex items-center justify-between gap-2 py-1 text-xs ${bold ? 'mt-1 border-t border-border pt-2 font-semibold' : ''}`}
    >
      <span class="text-muted-foreground">{label}</span>
      <span class={`[font-variant-numeric:tabular-nums] ${colour}`}>{asText(value)}</span>
    </div>
  );
}

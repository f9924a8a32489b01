import type { ComponentChildren } from 'preact';

/** A square icon button of the dashboard's header, with its tooltip and accessible name. */
export function HeaderButton(props: {
  label: string;
  title?: string;
  onClick: () => void;
  danger?: boolean;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      title={props.title ?? props.label}
      aria-label={props.label}
      onClick={props.onClick}
      class={`flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-nav-hover ${
        props.danger ? 'hover:bg-destructive-soft hover:text-destructive' : 'hover:text-nav-foreground'
      }`}
    >
      {props.children}
      <span class="sr-only">{props.label}</span>
    </button>
  );
}

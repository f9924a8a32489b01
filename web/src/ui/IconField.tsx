import type { ComponentChildren, JSX, Ref } from 'preact';
import type { IconProps } from './icons';

type Props = JSX.InputHTMLAttributes<HTMLInputElement> & {
  /** Drawn inside the field's left edge; the input's classes leave room for it (pl-9). */
  icon: (props: IconProps) => JSX.Element;
  inputRef?: Ref<HTMLInputElement>;
  /** Laid over the field after the input, as the password's show button. */
  children?: ComponentChildren;
};

/** An input with an icon inside it, as the sign-in screens' fields. */
export function IconField({ icon: Icon, inputRef, children, ...input }: Props) {
  return (
    <div class="relative">
      <Icon class="pointer-events-none absolute top-1/2 left-3 [translate:0_-50%] text-subtle-foreground" />
      <input ref={inputRef} {...input} />
      {children}
    </div>
  );
}

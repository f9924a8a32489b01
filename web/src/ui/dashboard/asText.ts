import type { ComponentChildren } from 'preact';

/**
 * A number child as its text. The renderer compares a text node's old value falsily, so a
 * text node of the number 0 (or of the empty text) is written again at every render of its
 * parent; the text "0" is written only when it changes.
 */
export function asText(value: ComponentChildren): ComponentChildren {
  return typeof value === 'number' ? String(value) : value;
}

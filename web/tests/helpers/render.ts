import { render, type ComponentChild } from 'preact';
import { act } from 'preact/test-utils';

export interface Mounted {
  root: HTMLElement;
  $<T extends Element = HTMLElement>(selector: string): T | null;
  text(): string;
  unmount(): void;
}

export async function mount(node: ComponentChild): Promise<Mounted> {
  const root = document.createElement('div');
  document.body.appendChild(root);
  await act(async () => {
    render(node, root);
  });
  return {
    root,
    $: (selector) => root.querySelector(selector),
    text: () => root.textContent ?? '',
    unmount: () => {
      render(null, root);
      root.remove();
    },
  };
}

/** Runs pending promise chains and timers inside act() until the page settles. */
export async function flush(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

export async function type(input: HTMLInputElement, value: string): Promise<void> {
  await act(async () => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export async function click(element: Element): Promise<void> {
  await act(async () => {
    (element as HTMLElement).click();
  });
}

export async function submit(form: HTMLFormElement): Promise<void> {
  await act(async () => {
    form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  });
}

export function buttonByText(root: HTMLElement, text: string): HTMLButtonElement {
  const button = [...root.querySelectorAll('button')].find((b) => b.textContent?.trim().includes(text));
  if (!button) throw new Error(`no button with text ${text}`);
  return button;
}

import { afterEach, describe, expect, it, onTestFinished as onCleanup } from 'vitest';
import { focusScope, keepFocusInPage, tabStops, wrapTarget } from '../src/ui/focus';

// A page of controls; `modal` adds an open dialog with the rest of the page inert behind it.
function page(modal = false): void {
  document.body.innerHTML = `
    <div ${modal ? 'inert' : ''}>
      <button id="first">first</button>
      <input id="field">
      <button id="off" disabled>off</button>
      <span id="panel" tabindex="-1">panel</span>
      <a id="anchor-without-href">no stop</a>
      <div hidden><button id="hidden">hidden</button></div>
      <button id="last">last</button>
    </div>
    ${
      modal
        ? `<div role="dialog" aria-modal="true" tabindex="-1" id="dialog">
             <button id="d1">one</button><button id="d2" data-autofocus>two</button><button id="d3">three</button>
           </div>`
        : ''
    }`;
}
const el = (id: string) => document.getElementById(id)!;
const ids = (list: HTMLElement[]) => list.map((e) => e.id);

// Shift+Tab as the engine reports it from the X server: no key name, the key code only.
function press(shiftKey = false): KeyboardEvent {
  const names = shiftKey ? { key: 'Unidentified', code: 'Tab' } : { key: 'Tab', code: 'Tab' };
  const event = new KeyboardEvent('keydown', { ...names, shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('tab stops and scope', () => {
  it('skips disabled, hidden, inert and negative tab index controls', () => {
    page();
    expect(ids(tabStops(focusScope()))).toEqual(['first', 'field', 'last']);
    page(true);
    expect(focusScope().id).toBe('dialog');
    expect(ids(tabStops(focusScope()))).toEqual(['d1', 'd2', 'd3']);
    expect(ids(tabStops(document.body))).toEqual(['d1', 'd2', 'd3']);
  });

  it('a dialog made inert behind another is no scope', () => {
    page(true);
    document.body.insertAdjacentHTML(
      'beforeend',
      '<div inert><div role="dialog" aria-modal="true" id="under"><button>x</button></div></div>',
    );
    expect(focusScope().id).toBe('dialog');
  });

  // [active, backward, target]: null leaves the move to the engine
  it.each([
    ['last', false, 'first'],
    ['first', true, 'last'],
    ['first', false, null],
    ['field', true, null],
    ['panel', false, 'last'],
    ['panel', true, 'field'],
    ['body', false, 'first'],
    ['body', true, 'last'],
  ])('from %s (backward %s) to %s', (active, backward, target) => {
    page();
    const from = active === 'body' ? document.body : el(active);
    const to = wrapTarget(tabStops(document.body), from, backward);
    expect(to?.id ?? null).toBe(target);
  });
});

describe('keepFocusInPage', () => {
  it('Tab and Shift+Tab come round at the ends and leave the middle to the engine', () => {
    page();
    onCleanup(keepFocusInPage());
    el('last').focus();
    expect(press().defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('first');
    expect(press(true).defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('last');
    el('first').focus();
    expect(press().defaultPrevented).toBe(false);
    expect(document.activeElement?.id).toBe('first');
  });

  it('an open dialog keeps Tab among its controls, from its panel too', () => {
    page(true);
    onCleanup(keepFocusInPage());
    el('dialog').focus();
    expect(press(true).defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('d3');
    expect(press().defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('d1');
    el('d1').focus();
    press(true);
    expect(document.activeElement?.id).toBe('d3');
    // Shift+Tab named as other engines name it
    el('d1').focus();
    el('d1').dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true }));
    expect(document.activeElement?.id).toBe('d3');
  });

  it('a page without controls swallows Tab: the focus stays in the page', () => {
    document.body.innerHTML = '<p>Restoring…</p><button disabled>x</button>';
    onCleanup(keepFocusInPage());
    expect(press().defaultPrevented).toBe(true);
    expect(press(true).defaultPrevented).toBe(true);
  });

  it('the page getting the focus back with nothing focused puts it on the first control', () => {
    page(true);
    onCleanup(keepFocusInPage());
    (document.activeElement as HTMLElement | null)?.blur();
    window.dispatchEvent(new FocusEvent('focus'));
    expect(document.activeElement?.id).toBe('d2');
    el('d3').focus();
    window.dispatchEvent(new FocusEvent('focus'));
    expect(document.activeElement?.id).toBe('d3');
  });

  it('lets Tab with a modifier and keys other than Tab pass', () => {
    page();
    onCleanup(keepFocusInPage());
    el('last').focus();
    const others = [{ key: 'Tab', ctrlKey: true }, { key: 'Tab', altKey: true }, { key: 'Enter' }, { key: 'Unidentified', code: 'KeyQ' }];
    for (const init of others) {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      el('last').dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
    }
    expect(document.activeElement?.id).toBe('last');
  });
});

// Where the keyboard goes: the controls Tab stops at, the part of the page they are taken from,
// and the control a screen or a dialog starts on.
import { useLayoutEffect } from 'preact/hooks';

const FOCUSABLE =
  'a[href], button, input:not([type="hidden"]), select, textarea, summary, [tabindex], [contenteditable=""], [contenteditable="true"]';

function shown(el: HTMLElement): boolean {
  if (el.closest('[hidden]')) return false;
  // Engines without the check (the unit tests' document) count every rendered element as shown.
  return typeof el.checkVisibility === 'function' ? el.checkVisibility({ visibilityProperty: true }) : true;
}

/** The controls Tab stops at inside `root`, in document order. */
export function tabStops(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.matches(':disabled') && el.closest('[inert]') === null && shown(el),
  );
}

/** The part of the page the keyboard stays in: the topmost modal dialog that is not inert
 *  behind another, or the whole page. */
export function focusScope(doc: Document = document): HTMLElement {
  const dialogs = [...doc.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter(
    (el) => el.closest('[inert]') === null,
  );
  return dialogs[dialogs.length - 1] ?? doc.body;
}

function focusKeyboard(el: HTMLElement): void {
  // A move by the keyboard: the focus ring shows.
  el.focus({ focusVisible: true } as FocusOptions);
}

/** Puts the focus on the first control of `root` (a control marked `data-autofocus` first). */
export function focusFirst(root: ParentNode): boolean {
  const stops = tabStops(root);
  const target = stops.find((el) => el.hasAttribute('data-autofocus')) ?? stops[0];
  if (!target) return false;
  focusKeyboard(target);
  return true;
}

/**
 * Where Tab (or Shift+Tab with `backward`) goes from `active` when the engine must not decide:
 * round from the last stop to the first (and back), and onto the first (or last) stop from
 * anything that is no stop of the scope. Null: the engine's own move stays inside.
 */
export function wrapTarget(stops: HTMLElement[], active: Element | null, backward: boolean): HTMLElement | null {
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (!first || !last) return null;
  const at = active instanceof HTMLElement ? stops.indexOf(active) : -1;
  if (at >= 0) {
    if (backward && at === 0) return last;
    if (!backward && at === stops.length - 1) return first;
    return null;
  }
  // Focus on something that is no stop: the page itself, a panel that takes the focus, or
  // something outside the scope. The next stop in document order, round at the end.
  if (active && active !== document.body && active !== document.documentElement) {
    const follows = (el: HTMLElement) => (active.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    const next = backward ? [...stops].reverse().find((el) => !follows(el)) : stops.find(follows);
    if (next) return next;
  }
  return backward ? last : first;
}

/** The Tab key, with or without Shift: the engine names Shift+Tab by its key code only (its key
 *  is "Unidentified", from the X key symbol ISO_Left_Tab). */
function isTab(e: KeyboardEvent): boolean {
  return e.key === 'Tab' || (e.key === 'Unidentified' && e.code === 'Tab');
}

/**
 * Keeps the keyboard inside the page: Tab past the last control comes round to the first and
 * Shift+Tab past the first to the last, so no Tab hands the focus to the window around the web
 * view; an open modal dialog keeps it among its own controls. When the page gets the focus back
 * (the window shown again) with nothing focused, the scope's first control takes it. Answers
 * the function that removes the listeners.
 */
export function keepFocusInPage(win: Window & typeof globalThis = window): () => void {
  const doc = win.document;
  const onKey = (e: KeyboardEvent) => {
    if (!isTab(e) || e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
    const stops = tabStops(focusScope(doc));
    const target = wrapTarget(stops, doc.activeElement, e.shiftKey);
    if (target === null && stops.length > 0) return;
    e.preventDefault();
    if (target !== null) focusKeyboard(target);
  };
  const onFocus = (e: FocusEvent) => {
    if (e.target instanceof win.Node) return; // a control's own focus, not the page's
    const active = doc.activeElement;
    if (active === null || active === doc.body || active === doc.documentElement) focusFirst(focusScope(doc));
  };
  win.addEventListener('keydown', onKey, true);
  win.addEventListener('focus', onFocus, true);
  return () => {
    win.removeEventListener('keydown', onKey, true);
    win.removeEventListener('focus', onFocus, true);
  };
}

/** A screen's first control takes the focus when the screen appears, unless the focus is in it
 *  already or a dialog holds it. */
export function useFocusOnShow(root: { current: HTMLElement | null }): void {
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || el.contains(document.activeElement) || !focusScope().contains(el)) return;
    focusFirst(el);
  }, [root]);
}

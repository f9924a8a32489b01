import { invoke } from './core';

export interface PhysicalSize {
  width: number;
  height: number;
}

/** The page's one window; the shell creates it with the label "main". */
export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(operation: string): Promise<T> {
    return invoke<T>(`plugin:window|${operation}`, { label: this.label });
  }

  hide(): Promise<void> {
    return this.call('hide');
  }
  show(): Promise<void> {
    return this.call('show');
  }
  close(): Promise<void> {
    return this.call('close');
  }
  setFocus(): Promise<void> {
    return this.call('set_focus');
  }
  unminimize(): Promise<void> {
    return this.call('unminimize');
  }
  minimize(): Promise<void> {
    return this.call('minimize');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call('inner_size');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
}

const current = new AppWindow('main');

export function getCurrentWindow(): AppWindow {
  return current;
}

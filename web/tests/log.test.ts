// The page's console lines: the area in brackets before the first text, the rest passed on as
// they are, and lines below the level left out.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { logger, setLogLevel, type LogLevel } from '../src/lib/log';

afterEach(() => {
  setLogLevel('info');
  vi.restoreAllMocks();
});

describe('page logger', () => {
  it('writes the area before the text and passes the rest on unchanged', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const cause = new Error('boom');
    logger('sync').error('Batch rejected, dropping', 3, 'events:', 422, '{"x":1}');
    logger('auth').error('Could not store the agent token:', cause);
    expect(error.mock.calls).toEqual([
      ['[sync] Batch rejected, dropping', 3, 'events:', 422, '{"x":1}'],
      ['[auth] Could not store the agent token:', cause],
    ]);
  });

  const table: [LogLevel, string[]][] = [
    ['debug', ['debug', 'info', 'warn', 'error']],
    ['info', ['info', 'warn', 'error']],
    ['warn', ['warn', 'error']],
    ['error', ['error']],
  ];
  it.each(table)('at level %s writes only %j', (level, shown) => {
    const written: string[] = [];
    for (const method of ['debug', 'info', 'warn', 'error'] as const) {
      vi.spyOn(console, method).mockImplementation(() => written.push(method));
    }
    setLogLevel(level);
    const log = logger('tracking');
    log.debug('a');
    log.info('b');
    log.warn('c');
    log.error('d');
    expect(written).toEqual(shown);
  });

  it('by default leaves out only the debug lines', () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    logger('tracking').debug('record_app_focus failed:', 'x');
    logger('tracking').warn('poll failed:', 'x');
    expect(debug).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[tracking] poll failed:', 'x');
  });
});

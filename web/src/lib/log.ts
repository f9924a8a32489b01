// The page's console lines. Each names its area in brackets ("[sync] Network error: …") and has a
// level; lines below the level the page was built with are not written. The level comes from
// VITE_VELMOR_LOG_LEVEL at build time (debug, info, warn or error; info when unset), so the
// debug lines of failures the page otherwise ignores show only in a build made to see them.
export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

const ORDER: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };

function isLevel(value: unknown): value is LogLevel {
  return typeof value === 'string' && value in ORDER;
}

const built: unknown = import.meta.env.VITE_VELMOR_LOG_LEVEL;
let threshold = ORDER[isLevel(built) ? built : 'info'];

/** Changes the level for the rest of the page's life (the tests use it). */
export function setLogLevel(level: LogLevel): void {
  threshold = ORDER[level];
}

export type LogLine = (message: string, ...rest: unknown[]) => void;

export interface Logger {
  debug: LogLine;
  info: LogLine;
  warn: LogLine;
  error: LogLine;
}

/** The lines of one area: `logger('sync').error('Network error:', e)` writes
 *  console.error('[sync] Network error:', e). */
export function logger(area: string): Logger {
  const line =
    (level: LogLevel): LogLine =>
    (message, ...rest) => {
      if (ORDER[level] >= threshold) console[level](`[${area}] ${message}`, ...rest);
    };
  return { debug: line('debug'), info: line('info'), warn: line('warn'), error: line('error') };
}

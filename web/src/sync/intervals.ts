// The server's intervals, made safe for timers. A value that is not a finite number (NaN, a
// text, null) counts as absent and gets its default; zero, negative values and values below
// the floor get the floor; values above a day get a day, well inside what a timer can hold
// (a delay past 2^31 - 1 ms would wrap to about 0 and fire at once).

/** Shortest upload interval, in seconds. */
export const UPLOAD_FLOOR_S = 5;
/** Shortest screenshot interval, in seconds. */
export const SCREENSHOT_FLOOR_S = 10;
/** Longest interval of either timer, in seconds: one day. */
export const INTERVAL_CEILING_S = 86_400;

/** The interval in seconds that a timer may use for the server's `value`. */
export function intervalSeconds(value: unknown, fallback: number, floor: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(INTERVAL_CEILING_S, Math.max(floor, value));
}

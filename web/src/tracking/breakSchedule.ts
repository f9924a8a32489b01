// The break check: pauses tracking while an enabled entry of the server's break
// schedule covers the local time, and resumes it when none does.
import { agentStore } from '../state/agentStore';
import type { BreakScheduleEntry } from '../types';

export const BREAK_CHECK_PERIOD_MS = 30_000;

/** The local time as "HH:MM", the form the schedule's entries are compared with. */
export function localClockText(now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(now.getHours())}:${two(now.getMinutes())}`;
}

/** The first enabled entry whose window holds the time; the comparisons are of texts. */
export function findBreak(schedule: BreakScheduleEntry[], clock: string): BreakScheduleEntry | undefined {
  return schedule.find((e) => e.enabled && e.startTime <= clock && e.endTime > clock);
}

export function checkBreakSchedule(now: Date = new Date()): void {
  const s = agentStore.getState();
  if (!s.isTracking || s.breakSchedule.length === 0) return;
  const entry = findBreak(s.breakSchedule, localClockText(now));
  if (entry && !s.isOnBreak) {
    s.setOnBreak(true, entry.name, entry.endTime);
    agentStore.getState().setPaused(true);
  } else if (!entry && s.isOnBreak) {
    s.setOnBreak(false);
    agentStore.getState().setPaused(false);
  }
}

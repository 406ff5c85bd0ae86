// The words the pages show for an update status: the settings window's status line, the
// main window's restart question, and whether a manual check may start now.
import type { UpdateState, UpdateStatus } from './types';

const minute = 60_000;
const hour = 60 * minute;
const day = 24 * hour;

function counted(n: number, unit: string): string {
  return `${n} ${unit}${n === 1 ? '' : 's'} ago`;
}

export function relativeTime(pastMs: number, nowMs: number): string {
  // A clock that went back reads as no time at all.
  const elapsed = Math.max(0, nowMs - pastMs);
  if (elapsed < minute) return 'just now';
  if (elapsed < hour) return counted(Math.floor(elapsed / minute), 'minute');
  if (elapsed < day) return counted(Math.floor(elapsed / hour), 'hour');
  const days = Math.floor(elapsed / day);
  return days === 1 ? 'yesterday' : counted(days, 'day');
}

export interface StatusText {
  text: string;
  restart: boolean; // follow the line with a way to restart and install
}

export function updateStatusText(
  status: Pick<UpdateStatus, 'state' | 'version' | 'error' | 'checkedAt'>,
  nowMs: number,
): StatusText | null {
  const line = (text: string, restart = false): StatusText => ({ text, restart });
  switch (status.state) {
    case 'idle':
      return null;
    case 'checking':
      return line('Checking…');
    case 'up-to-date':
      return line(
        status.checkedAt === null
          ? 'Pellan is up to date'
          : `Pellan is up to date · checked ${relativeTime(status.checkedAt, nowMs)}`,
      );
    case 'downloading':
      return line(status.version ? `Downloading Pellan ${status.version}…` : 'Downloading the update…');
    case 'ready':
      return line(status.version ? `Pellan ${status.version} is ready` : 'The update is ready', true);
    case 'error':
      return line(`Couldn’t check for updates: ${status.error ?? 'something went wrong'}`);
  }
}

export function restartQuestion(version: string | null): string {
  return `Restart now to update to ${version ?? 'the new version'}? Your sheets are saved first.`;
}

export function canCheckNow(state: UpdateState): boolean {
  return state !== 'checking' && state !== 'downloading';
}

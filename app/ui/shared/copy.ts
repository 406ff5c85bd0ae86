// The clipboard text of one result under the user's copy settings.
import type { LineResult, Settings } from './types';

export function copyText(
  result: LineResult,
  settings: Pick<Settings, 'copyAs' | 'copyIncludesUnit'>,
): string | null {
  if (result.display === null) return null;
  const { copy } = result;
  if (copy === null) return result.display;
  const base = settings.copyAs === 'plain' ? copy.plain : copy.formatted;
  if (!settings.copyIncludesUnit || copy.unit === null) return base;
  return copy.unit === '%' ? base + '%' : `${base} ${copy.unit}`;
}

// The sheets folder as the Sheets tab shows it: under the home folder, shortened with "~".
// Pure. Only "/" separates: a backslash continues the name.

export function homeRelativePath(path: string, home: string | null | undefined): string {
  if (!home) return path;
  const base = home.length > 1 ? home.replace(/\/+$/, '') : home;
  if (base === '' || base === '/') return path;
  if (path === base || path === `${base}/`) return '~';
  if (path.startsWith(`${base}/`)) return `~${path.slice(base.length)}`;
  return path;
}

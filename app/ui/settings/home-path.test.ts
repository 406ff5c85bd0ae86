// The shortened sheets folder for home folders with and without trailing slashes, and for
// paths that only look as if they were under it.
import { expect, test } from 'vitest';
import { homeRelativePath } from './home-path';

test.each<[string, string, string | null | undefined, string]>([
  ['a folder under home', '/home/user/Sheets', '/home/user', '~/Sheets'],
  ['home itself', '/home/user', '/home/user', '~'],
  ['home with a trailing slash', '/home/user/', '/home/user', '~'],
  ['a home folder given with trailing slashes', '/home/user/Sheets', '/home/user//', '~/Sheets'],
  ['a deeper folder keeps its slashes', '/home/user/a//b/', '/home/user', '~/a//b/'],
  ['a name that only continues the home folder', '/home/username/x', '/home/user', '/home/username/x'],
  ['a folder outside home', '/srv/sheets', '/home/user', '/srv/sheets'],
  ['the root as home shortens nothing', '/home/user/Sheets', '/', '/home/user/Sheets'],
  ['slashes only as home shorten nothing', '/x', '///', '/x'],
  ['no home folder known', '/home/user/Sheets', null, '/home/user/Sheets'],
  ['an empty home folder', '/home/user/Sheets', '', '/home/user/Sheets'],
  ['a Windows folder under a Windows home', 'C:\\Users\\user\\Documents\\Sheets', 'C:\\Users\\user', 'C:\\Users\\user\\Documents\\Sheets'],
  ['a Windows home itself', 'C:\\Users\\user', 'C:\\Users\\user', '~'],
])('%s', (_name, path, home, shown) => {
  expect(homeRelativePath(path, home)).toBe(shown);
});

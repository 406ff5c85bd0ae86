// The platform constant comes from the build, so a Linux build must say "linux".
import { expect, test } from 'vitest';
import { currentPlatform } from './platform';

test('a build for Linux fixes the pages platform to linux', () => {
  expect(currentPlatform).toBe(process.env.PELLAN_TARGET_OS === 'Windows' ? 'windows' : 'linux');
});

// Build-time constants that vite.config.ts defines for the pages.
declare const __PELLAN_PLATFORM__: 'windows' | 'linux' | 'mac';

export { BOOT_SLOW_MS, SessionReadError } from './BootScreens';
export { HOME_PATH, LEGACY_PATHS, type AppPath } from './paths';
export { createAppRouter, type AppRouter, type RouterContext } from './routes';
export { createSessionReader, type SessionReader, type SessionReaderDeps } from './sessionReader';

/** Addresses of the application. Code builds addresses from these, never from literals. */
export const HOME_PATH = '/';

/** The Vietnamese paths. */
export const LEGACY_PATHS = {
  login: '/dang-nhap',
  firstPassword: '/doi-mat-khau',
  deviceLimit: '/thiet-bi',
} as const;

export type AppPath = typeof HOME_PATH | (typeof LEGACY_PATHS)[keyof typeof LEGACY_PATHS];

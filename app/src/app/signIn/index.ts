export { type Alert } from './alert';
export {
  createClassroomStore,
  type ClassroomState,
  type ClassroomStore,
  type ClassroomStoreDeps,
  type EnteredRoom,
  type Flash,
  type FlashNext,
  type FlashReview,
  type PendingFirstPassword,
  type SignInNotice,
  type SignedOutNote,
} from './classroomStore';
export { deviceRowsOf, whenText, type DeviceRow, type DeviceRows } from './deviceList';
export { type SignInFlowDeps } from './flowDeps';
export {
  ADULT_MIN_LENGTH,
  STUDENT_MIN_LENGTH,
  firstFailedRule,
  passwordRules,
  type PasswordRule,
  type PasswordRuleName,
} from './passwordRules';
export {
  RECENT_SCHOOLS_KEY,
  RECENT_SCHOOLS_MAX,
  parseRecentSchools,
  withRecentSchool,
  type RecentSchool,
} from './recentSchools';
export {
  CODE_RE,
  canProceed,
  codeStateOf,
  lookupFor,
  normalizeCode,
  type CodeFieldState,
  type CodeState,
  type LookupResult,
  type SchoolLookup,
} from './schoolCode';
export {
  CODE_LOOKUP_DELAY_MS,
  createSchoolLookup,
  type SchoolLookupSnapshot,
  type SchoolLookupStore,
} from './schoolLookup';
export {
  SignInServicesContext,
  pageSignInServices,
  useSignInServices,
  type SignInServices,
} from './services';
export {
  ClassroomStoreProvider,
  pageClassroomStore,
  useClassroom,
  useClassroomStore,
} from './useClassroom';
export { useLogout, useSignInFlowDeps } from './useSignInFlow';
export { findHostSchool, findSchool } from './cache';
export { leaveDeviceChoice, signOutDevice, type DeviceLimitOutcome } from './deviceLimitFlow';
export {
  backToSignIn,
  saveFirstPassword,
  type FirstPasswordForm,
  type FirstPasswordOutcome,
} from './firstPasswordFlow';
export { submitLogin, type LoginForm, type LoginOutcome } from './loginFlow';
export { signOut } from './logout';

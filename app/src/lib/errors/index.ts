export {
  AppError,
  EMPTY_RESULT_MESSAGE,
  EmptyResultError,
  requireResult,
  type AppErrorDetails,
  type AppErrorKind,
} from './appError';
export {
  REASON_CODES,
  REFUSAL_CODES,
  SERVER_CODES,
  isRefusalCode,
  isSessionError,
  type ReasonCode,
  type RefusalCode,
} from './codes';
export {
  classifyError,
  classifyGraphQLErrors,
  errorCode,
  errorReason,
  failureOf,
  graphQLErrorsOf,
  isDeviceKeyMissing,
  isRoomForbidden,
  serverFlagged,
} from './classify';

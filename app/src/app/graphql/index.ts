export {
  LOGOUT_OPERATION,
  createClassroomClient,
  errorInspectionLink,
  headersLink,
  issueStampLink,
  serverClockLink,
  staleGuardLink,
  type ClassroomClientOptions,
} from './client';
export {
  CLASSROOM_TYPE_POLICIES,
  createClassroomCache,
  keepKnownName,
  type NameMemory,
} from './cache';
export {
  DEVICE_HEADER,
  REQUESTED_WITH,
  REQUESTED_WITH_HEADER,
  SCHOOL_HEADER,
  SURFACE,
  SURFACE_HEADER,
  credentialsOf,
  pageHeaderSource,
  requestFactsOf,
  requestHeadersOf,
  type HeaderSource,
  type RequestFacts,
} from './headers';
export { REQUEST_ID_HEADER, newRequestId, withRequestId } from './requestId';
export {
  VOLATILE_SESSION_FIELDS,
  createStaleMicGuard,
  type StaleMicGuard,
} from './staleGuard';

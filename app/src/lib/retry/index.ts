export {
  RETRY_DELAYS_MS,
  isRetryableKeyed,
  isTransient,
  jittered,
  realWait,
  retryTransient,
  type Wait,
} from './retryTransient';

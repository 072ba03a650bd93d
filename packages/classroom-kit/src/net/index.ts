export { backOffMs, clampUnit, spreadMs, type BackOff, type Spread } from './backOff';
export {
  PersistentSocket,
  type CloseBy,
  type DialFailure,
  type DialStep,
  type LinkSocket,
  type LinkSocketFactory,
  type PersistentSocketEvents,
  type PersistentSocketOptions,
  type Watchdog,
} from './persistentSocket';
export { timerTicker, type Ticker } from './ticker';

export { coalescedRefetch } from './coalescedRefetch';
export { usePacedRefetch } from './usePacedRefetch';
export { LastWins, shownValue, type LastWinsOptions, type LastWinsSnapshot } from './lastWins';
export {
  RT_SPREAD_MS,
  pacedRefetch,
  type PacedRefetch,
  type PacedRefetchOptions,
} from '@norvanta/classroom-kit';

import { pacedRefetch, type PacedRefetch } from '@norvanta/classroom-kit';

/** A paced reader with the default spread and no debounce. */
export function coalescedRefetch(run: () => unknown): PacedRefetch {
  return pacedRefetch(run);
}

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  pacedRefetch,
  type PacedRefetch,
  type PacedRefetchOptions,
} from '@norvanta/classroom-kit';

/**
 * One paced reader per mounted screen. It is made once, with the options of the first render,
 * always calls the `run` of the latest render, and drops its schedule when the screen unmounts.
 */
export function usePacedRefetch(
  run: () => unknown,
  opts?: PacedRefetchOptions,
): PacedRefetch {
  const latest = useRef(run);
  // Updated after each committed render (a render React throws away must not leave its `run`).
  useLayoutEffect(() => {
    latest.current = run;
  });
  const [reader] = useState(() => pacedRefetch(() => latest.current(), opts));
  useEffect(() => () => reader.cancel(), [reader]);
  return reader;
}

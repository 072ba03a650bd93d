import { useEffect, useReducer, useRef } from 'react';

/**
 * A store that belongs to one mounted component: made on first render, stopped when the
 * component unmounts. A remount (React's strict mode mounts twice) gets a fresh store.
 */
export function useOwnedStore<S extends { stop(): void }>(create: () => S): S {
  const store = useRef<S | null>(null);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  store.current ??= create();
  useEffect(() => {
    if (store.current === null) {
      store.current = create();
      rerender();
    }
    return () => {
      store.current?.stop();
      store.current = null;
    };
    // Made once per mount; later renders' `create` are not used.
  }, []);
  return store.current;
}

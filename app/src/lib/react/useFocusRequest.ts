import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

/**
 * Moves the focus to a named element after the next render (once the element exists and shows
 * its new state). Asking again for the same name focuses it again.
 */
export function useFocusRequest<Name extends string>(): {
  readonly request: (name: Name) => void;
  readonly refFor: (name: Name) => (element: HTMLElement | null) => void;
} {
  const elements = useRef(new Map<Name, HTMLElement>());
  const refs = useRef(new Map<Name, (element: HTMLElement | null) => void>());
  const [wanted, setWanted] = useState<{ readonly name: Name; readonly n: number } | null>(null);

  useEffect(() => {
    if (wanted !== null) elements.current.get(wanted.name)?.focus();
  }, [wanted]);

  const request = useCallback((name: Name) => {
    setWanted((previous) => ({ name, n: (previous?.n ?? 0) + 1 }));
  }, []);

  const refFor = useCallback((name: Name) => {
    let ref = refs.current.get(name);
    if (ref === undefined) {
      ref = (element) => {
        if (element === null) elements.current.delete(name);
        else elements.current.set(name, element);
      };
      refs.current.set(name, ref);
    }
    return ref;
  }, []);

  return useMemo(() => ({ request, refFor }), [request, refFor]);
}

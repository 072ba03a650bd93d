import { useCallback, useRef, useState } from 'react';

/**
 * A synchronous lock for a form's submit: a second press while the first is running does
 * nothing, even within the same event loop turn (a double click sends once).
 */
export function useSubmitLock(): {
  readonly busy: boolean;
  readonly run: (task: () => Promise<unknown>) => Promise<void>;
} {
  const locked = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (task: () => Promise<unknown>) => {
    if (locked.current) return;
    locked.current = true;
    setBusy(true);
    try {
      await task();
    } finally {
      locked.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, run };
}

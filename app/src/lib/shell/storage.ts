/**
 * Key-value storage that may be missing or blocked. Reading through a blocked store gives
 * "absent"; writing to it is skipped. Nothing here ever throws.
 */

export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** Opens a store. May throw (blocked storage) or give nothing (no storage on this page). */
export type StoreSource = () => KeyValueStore | null | undefined;

export function readItem(source: StoreSource, key: string): string | null {
  try {
    return source()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key`, or removes the key when `value` is null. */
export function writeItem(source: StoreSource, key: string, value: string | null): void {
  try {
    const store = source();
    if (store == null) return;
    if (value === null) store.removeItem(key);
    else store.setItem(key, value);
  } catch {
    // Blocked or full storage: the value is simply not remembered.
  }
}

import { useRef } from 'react';

/**
 * The last non-null value seen. A screen that is about to be left keeps showing its record
 * while the store already cleared it, instead of flashing an empty state.
 */
export function useKept<T>(value: T | null): T | null {
  const kept = useRef(value);
  if (value !== null) kept.current = value;
  return kept.current;
}

import { describe, expect, it } from 'vitest';
import { createStore } from './store';

describe('createStore', () => {
  it('tells every listener of a new value, not of the same one, and stops after unsubscribe', () => {
    const store = createStore(1);
    const seen: number[] = [];
    const off = store.subscribe(() => seen.push(store.getSnapshot()));
    store.set(2);
    store.set(2);
    store.notify();
    off();
    store.set(3);
    expect(seen).toEqual([2, 2]);
    expect(store.getSnapshot()).toBe(3);
  });

  it('with a reporter, a throwing listener does not keep the others from running', () => {
    const errors: unknown[] = [];
    const store = createStore('a', (error) => errors.push(error));
    let later = 0;
    store.subscribe(() => {
      throw new Error('boom');
    });
    store.subscribe(() => later++);
    store.set('b');
    expect([errors.length, later]).toEqual([1, 1]);
  });

  it('without a reporter, the throw reaches the caller of set', () => {
    const store = createStore(0);
    store.subscribe(() => {
      throw new Error('boom');
    });
    expect(() => store.set(1)).toThrow('boom');
  });
});

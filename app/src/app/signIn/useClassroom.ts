import { createContext, createElement, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { createClassroomStore, type ClassroomState, type ClassroomStore } from './classroomStore';

let pageStore: ClassroomStore | null = null;

/** The page's sign-in store, made on first use. */
export function pageClassroomStore(): ClassroomStore {
  pageStore ??= createClassroomStore();
  return pageStore;
}

const ClassroomStoreContext = createContext<ClassroomStore | null>(null);

export function ClassroomStoreProvider(props: { store: ClassroomStore; children?: ReactNode }) {
  return createElement(ClassroomStoreContext.Provider, { value: props.store }, props.children);
}

/** The sign-in store of this tree (the page's store unless a provider names another). */
export function useClassroomStore(): ClassroomStore {
  return useContext(ClassroomStoreContext) ?? pageClassroomStore();
}

/**
 * Reads the sign-in store; with a selector, the screen re-renders only when the selected value
 * changes. Selectors must return a field or another value that is stable between snapshots.
 */
export function useClassroom(): ClassroomState;
export function useClassroom<T>(select: (state: ClassroomState) => T): T;
export function useClassroom<T>(select?: (state: ClassroomState) => T): T | ClassroomState {
  const store = useClassroomStore();
  const read = () => (select ? select(store.getSnapshot()) : store.getSnapshot());
  return useSyncExternalStore(store.subscribe, read, read);
}

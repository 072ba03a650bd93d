/**
 * Each device's undo and redo history of its own actions. The shared op log is never rewound:
 * undoing an entry computes inverse ops against the page as it is now, and they are sent like any
 * other edit. Pure: the engine applies and sends what these functions return.
 */
import { XF_MAX_IDS } from '../model/constants';
import { isValidTransform, XF_ONE, type IntTransform } from '../model/integerTransform';
import { ops } from '../model/opBuilders';
import type { BObject, BProps, PageState } from '../model/types';
import { normRotation } from '../model/wireUnits';
import type { Op } from '../wire';

export type UndoEntry =
  | { readonly kind: 'add'; readonly pageId: string; readonly obj: BObject }
  | { readonly kind: 'del'; readonly pageId: string; readonly obj: BObject }
  | { readonly kind: 'props'; readonly pageId: string; readonly id: string; readonly before: BProps; readonly after: BProps }
  | {
      readonly kind: 'clear';
      readonly pageId: string;
      readonly objs: readonly BObject[];
      /** Object id → owner uid at the time of the clear. */
      readonly owners: ReadonlyMap<string, string>;
    }
  | { readonly kind: 'xform'; readonly pageId: string; readonly ids: readonly string[]; readonly t: IntTransform }
  | { readonly kind: 'z'; readonly pageId: string; readonly id: string; readonly before: string; readonly after: string }
  | { readonly kind: 'batch'; readonly pageId: string; readonly items: readonly UndoEntry[] };

export interface UndoState {
  /** Oldest first. */
  readonly undo: readonly UndoEntry[];
  /** Most recently undone last. */
  readonly redo: readonly UndoEntry[];
  /** Object id → the id it got when added back; one map shared by every version of a history. */
  readonly renamed: Map<string, string>;
}

/** One op of an undo or redo. An add that brings an object back names the id it came from. */
export interface UndoStep {
  readonly op: Op;
  /** For an add: the id the object had before (its owner is that object's owner). */
  readonly from?: string;
  /** For an add out of a clear: the owner recorded by the clear. */
  readonly owner?: string;
}

export interface UndoResult {
  readonly state: UndoState;
  readonly steps: UndoStep[];
  readonly entry: UndoEntry | null;
}

export const UNDO_MAX = 100;
/** Steps followed along a chain of renames before giving up (a cycle must not hang). */
const RENAME_STEPS_MAX = 1000;

export function newUndo(): UndoState {
  return { undo: [], redo: [], renamed: new Map() };
}

export function push(history: UndoState, entry: UndoEntry): UndoState {
  const undo = [...history.undo, entry];
  if (undo.length > UNDO_MAX) undo.splice(0, undo.length - UNDO_MAX);
  return { undo, redo: [], renamed: history.renamed };
}

/** The present id of an object, following the renames from its original id. */
export function currentId(renamed: ReadonlyMap<string, string>, id: string): string {
  let at = id;
  for (let i = 0; i < RENAME_STEPS_MAX; i++) {
    const next = renamed.get(at);
    if (next === undefined) return at;
    at = next;
  }
  return at;
}

/** Keeps only the entries of one page, in both stacks. */
export function onlyPage(history: UndoState, pageId: string): UndoState {
  return {
    undo: history.undo.filter((e) => e.pageId === pageId),
    redo: history.redo.filter((e) => e.pageId === pageId),
    renamed: history.renamed,
  };
}

/** Removes one entry (by identity) from both stacks. */
export function withoutEntry(history: UndoState, entry: UndoEntry): UndoState {
  return {
    undo: history.undo.filter((e) => e !== entry),
    redo: history.redo.filter((e) => e !== entry),
    renamed: history.renamed,
  };
}

/** r(x) rounded half away from zero. */
function roundAway(x: number): number {
  return Math.sign(x) * Math.round(Math.abs(x));
}

/** The transform that undoes `t`, or null when it has none (singular, or outside the limits). */
export function xfInverse(t: IntTransform): IntTransform | null {
  const a = t.a / XF_ONE;
  const b = t.b / XF_ONE;
  const c = t.c / XF_ONE;
  const d = t.d / XF_ONE;
  const det = a * d - b * c;
  if (Math.abs(det) < 1e-12) return null;
  // The point map is x' = a·x + c·y + e, y' = b·x + d·y + f.
  const ia = d / det;
  const ib = -b / det;
  const ic = -c / det;
  const id = a / det;
  const e = -(ia * t.e + ic * t.f);
  const f = -(ib * t.e + id * t.f);
  const inv: IntTransform = {
    a: roundAway(ia * XF_ONE),
    b: roundAway(ib * XF_ONE),
    c: roundAway(ic * XF_ONE),
    d: roundAway(id * XF_ONE),
    e: roundAway(e),
    f: roundAway(f),
    rotation: normRotation(-t.rotation) + 0,
    scale: t.scale === 0 ? 0 : roundAway((XF_ONE * XF_ONE) / t.scale),
  };
  for (const k of Object.keys(inv) as (keyof IntTransform)[]) inv[k] = inv[k] + 0; // no −0
  return isValidTransform(inv) ? inv : null;
}

/** Working state of one computation: a private copy of the page's objects. */
interface Work {
  readonly pageId: string;
  readonly objects: Map<string, BObject>;
  readonly renamed: Map<string, string>;
  readonly fresh: () => string;
  readonly steps: UndoStep[];
}

function present(w: Work, id: string): BObject | undefined {
  return w.objects.get(currentId(w.renamed, id));
}

/** Adds an object back under a new id, recording the rename at the end of its chain. */
function readd(w: Work, obj: BObject, owner?: string): void {
  const at = currentId(w.renamed, obj.id);
  const id = w.fresh();
  w.renamed.set(at, id);
  const back: BObject = { ...obj, id };
  w.objects.set(id, back);
  w.steps.push({ op: ops.addObject(w.pageId, back), from: obj.id, ...(owner !== undefined ? { owner } : {}) });
}

function remove(w: Work, id: string): void {
  const o = present(w, id);
  if (!o) return;
  w.objects.delete(o.id);
  w.steps.push({ op: ops.delete(w.pageId, o.id) });
}

function setProps(w: Work, id: string, props: BProps): void {
  const o = present(w, id);
  if (!o) return;
  w.objects.set(o.id, { ...o, props });
  w.steps.push({ op: ops.setProps(w.pageId, o.id, props) });
}

function reorder(w: Work, id: string, zKey: string): void {
  const o = present(w, id);
  if (!o) return;
  w.objects.set(o.id, { ...o, zKey });
  w.steps.push({ op: ops.reorder(w.pageId, o.id, zKey) });
}

function transform(w: Work, ids: readonly string[], t: IntTransform | null): void {
  if (t === null) return;
  const live = ids.map((id) => currentId(w.renamed, id)).filter((id) => w.objects.has(id));
  for (let i = 0; i < live.length; i += XF_MAX_IDS) {
    w.steps.push({ op: ops.transformObjects(w.pageId, live.slice(i, i + XF_MAX_IDS), t) });
  }
}

function inverseInto(w: Work, e: UndoEntry): void {
  switch (e.kind) {
    case 'add':
      return remove(w, e.obj.id);
    case 'del':
      return readd(w, e.obj);
    case 'props':
      return setProps(w, e.id, e.before);
    case 'clear':
      for (const o of e.objs) readd(w, o, e.owners.get(o.id));
      return;
    case 'xform':
      return transform(w, e.ids, xfInverse(e.t));
    case 'z':
      return reorder(w, e.id, e.before);
    case 'batch':
      for (let i = e.items.length - 1; i >= 0; i--) inverseInto(w, e.items[i] as UndoEntry);
      return;
  }
}

function forwardInto(w: Work, e: UndoEntry): void {
  switch (e.kind) {
    case 'add':
      return readd(w, e.obj);
    case 'del':
      return remove(w, e.obj.id);
    case 'props':
      return setProps(w, e.id, e.after);
    case 'clear':
      w.objects.clear();
      w.steps.push({ op: ops.clearPage(w.pageId) });
      return;
    case 'xform':
      return transform(w, e.ids, e.t);
    case 'z':
      return reorder(w, e.id, e.after);
    case 'batch':
      for (const item of e.items) forwardInto(w, item);
      return;
  }
}

/** An object both added and deleted within one list: neither op is needed. */
function cancelPairs(steps: UndoStep[]): UndoStep[] {
  const added = new Set<string>();
  const deleted = new Set<string>();
  for (const s of steps) {
    const k = s.op.kind;
    if (k.case === 'addObject' && k.value.object) added.add(k.value.object.id);
    else if (k.case === 'delete') deleted.add(k.value.id);
  }
  const both = new Set([...added].filter((id) => deleted.has(id)));
  if (both.size === 0) return steps;
  return steps.filter((s) => {
    const k = s.op.kind;
    if (k.case === 'addObject') return !both.has(k.value.object?.id ?? '');
    if (k.case === 'delete') return !both.has(k.value.id);
    return true;
  });
}

function compute(
  into: (w: Work, e: UndoEntry) => void,
  entry: UndoEntry,
  page: PageState | undefined,
  renamed: Map<string, string>,
  fresh: () => string,
): UndoStep[] {
  if (!page) return [];
  const w: Work = { pageId: entry.pageId, objects: new Map(page.objects), renamed, fresh, steps: [] };
  into(w, entry);
  return cancelPairs(w.steps);
}

export function inverse(entry: UndoEntry, page: PageState | undefined, renamed: Map<string, string>, fresh: () => string): UndoStep[] {
  return compute(inverseInto, entry, page, renamed, fresh);
}

export function forward(entry: UndoEntry, page: PageState | undefined, renamed: Map<string, string>, fresh: () => string): UndoStep[] {
  return compute(forwardInto, entry, page, renamed, fresh);
}

const newId = () => crypto.randomUUID();

/** Moves the newest entry to the redo stack and computes its inverse against its page now. */
export function undo(history: UndoState, pageOf: (pageId: string) => PageState | undefined, fresh: () => string = newId): UndoResult {
  const entry = history.undo[history.undo.length - 1];
  if (entry === undefined) return { state: history, steps: [], entry: null };
  const steps = inverse(entry, pageOf(entry.pageId), history.renamed, fresh);
  return { state: { undo: history.undo.slice(0, -1), redo: [...history.redo, entry], renamed: history.renamed }, steps, entry };
}

/** Moves the newest undone entry back and computes its ops again. */
export function redo(history: UndoState, pageOf: (pageId: string) => PageState | undefined, fresh: () => string = newId): UndoResult {
  const entry = history.redo[history.redo.length - 1];
  if (entry === undefined) return { state: history, steps: [], entry: null };
  const steps = forward(entry, pageOf(entry.pageId), history.renamed, fresh);
  return { state: { undo: [...history.undo, entry], redo: history.redo.slice(0, -1), renamed: history.renamed }, steps, entry };
}

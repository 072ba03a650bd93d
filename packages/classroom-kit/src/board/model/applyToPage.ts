import { ObjectType, type Op, type ObjectProps, type TransformObjects } from '../wire';
import { backgroundOf } from './backgrounds';
import { XF_MAX_IDS } from './constants';
import { clearsAll } from './helpers';
import { isValidTransform, transformObject, type IntTransform } from './integerTransform';
import { runsText } from './runs';
import type { BObject, BProps, PageChange, PageState } from './types';
import { fromProtoObject, fromProtoProps } from './wireProps';

const NONE: PageChange = Object.freeze({ kind: 'none' });

/**
 * New props of a text box from a device that may not know bold, italic or runs: an absent field
 * keeps the stored value, runs only while they still spell the new text.
 */
function mergeOlderText(stored: BProps, wire: ObjectProps, next: BProps): BProps {
  if (wire.bold === undefined && stored.bold) next.bold = true;
  if (wire.italic === undefined && stored.italic) next.italic = true;
  if (wire.runs === undefined && stored.runs && runsText(stored.runs) === (next.text ?? '')) {
    next.runs = stored.runs;
  }
  return next;
}

function transformOf(x: TransformObjects): IntTransform {
  return { a: x.a, b: x.b, c: x.c, d: x.d, e: x.e, f: x.f, rotation: x.rotation, scale: x.scale };
}

function applyTransform(page: PageState, x: TransformObjects): PageChange {
  const t = transformOf(x);
  if (!isValidTransform(t)) return NONE;
  const ids: string[] = [];
  const done = new Set<string>();
  for (const id of x.ids) {
    // The limit counts the objects looked at, moved or not.
    if (done.size >= XF_MAX_IDS) break;
    const o = page.objects.get(id);
    if (!o || done.has(id)) continue;
    done.add(id);
    const moved = transformObject(o, t);
    if (moved === null) continue;
    page.objects.set(id, moved);
    ids.push(id);
  }
  return ids.length > 0 ? { kind: 'transform', ids } : NONE;
}

/**
 * Applies one op to a page in place (the sender's own op at once, everyone's when committed).
 * `seq`, when given, advances the page's sequence number even for ops that change nothing.
 */
export function applyToPage(page: PageState, op: Op, uid: string, seq?: number | bigint): PageChange {
  void uid; // the sender decides nothing here: the server has already checked the op
  if (seq !== undefined && Number(seq) > page.seq) page.seq = Number(seq);
  const k = op.kind;
  switch (k.case) {
    case 'addObject': {
      if (!k.value.object) return NONE;
      const o = fromProtoObject(k.value.object);
      page.objects.set(o.id, o);
      return { kind: 'add', id: o.id };
    }
    case 'setProps': {
      const o = page.objects.get(k.value.id);
      if (!o || !k.value.props) return NONE;
      let props = fromProtoProps(k.value.props);
      if (o.type === ObjectType.TEXT) props = mergeOlderText(o.props, k.value.props, props);
      page.objects.set(o.id, { ...o, props });
      return { kind: 'props', id: o.id };
    }
    case 'delete': {
      if (!page.objects.delete(k.value.id)) return NONE;
      return { kind: 'delete', id: k.value.id };
    }
    case 'reorder': {
      const o = page.objects.get(k.value.id);
      if (!o) return NONE;
      page.objects.set(o.id, { ...o, zKey: k.value.zKey });
      return { kind: 'reorder', id: o.id };
    }
    case 'clearPage': {
      const partial = !clearsAll(k.value);
      const targets = partial ? k.value.objectIds : [...page.objects.keys()];
      const removed: BObject[] = [];
      for (const id of targets) {
        const o = page.objects.get(id);
        if (!o) continue;
        page.objects.delete(id);
        removed.push(o);
      }
      return { kind: 'clear', ids: removed.map((o) => o.id), removed, partial };
    }
    case 'restore':
      return { kind: 'restore', clearSeq: Number(k.value.clearSeq) };
    case 'setPageBackground':
      page.background = backgroundOf(k.value.background);
      return { kind: 'background' };
    case 'textLock':
      return { kind: 'lock', id: k.value.id };
    case 'transformObjects':
      return applyTransform(page, k.value);
    case 'setView': {
      const v = k.value.view;
      if (v && v.zoom !== 0) page.view = { x: v.x, y: v.y, zoom: v.zoom };
      else delete page.view;
      return { kind: 'view' };
    }
    default:
      return NONE;
  }
}

// The op mix of the board benchmarks: new strokes and shapes, style changes of existing objects,
// moves and scales of small selections, deletions — every change targets an object that exists.
// Keys come from a steady clock, so each new object lands on top as on a real board.
import { seededRandom } from './seeded-random.mjs';

/** `count` ops on page `pageId`, built with the model module `model`, and how many of each kind. */
export function boardOpMix(model, count, pageId = 'page') {
  const { ops, newPage, nextZKey, IDENTITY_TRANSFORM, SHAPE_TYPE, INKS } = model;
  const random = seededRandom(20261213);
  const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  const STROKE = 1; // wire value of a pen stroke

  function strokePoints() {
    const n = int(20, 200);
    const points = [int(0, 1600), int(0, 900)];
    for (let k = 1; k < n; k++) points.push(points[2 * k - 2] + int(-30, 30) / 10, points[2 * k - 1] + int(-30, 30) / 10);
    return points;
  }

  const live = [];
  const list = [];
  const keys = newPage(0);
  let clock = 1_765_000_000_000;
  for (let i = 0; i < count; i++) {
    const r = random();
    if (live.length < 20 || r < 0.45) {
      const shape = random() < 0.15;
      const o = {
        id: `o${i}`,
        type: shape ? SHAPE_TYPE.rect : STROKE,
        groupId: '',
        zKey: nextZKey(keys, () => clock++),
        props: shape
          ? { color: pick(INKS), size: 4, box: { x: int(0, 1400), y: int(0, 800), w: int(10, 200), h: int(10, 100) }, points: [] }
          : { color: pick(INKS), size: pick([2, 4, 8]), points: strokePoints() },
      };
      live.push(o);
      list.push(ops.addObject(pageId, o));
    } else if (r < 0.7) {
      const o = pick(live);
      list.push(ops.setProps(pageId, o.id, { ...o.props, color: pick(INKS) }));
    } else if (r < 0.88) {
      const ids = Array.from({ length: int(1, 8) }, () => pick(live).id);
      const s = int(800_000, 1_200_000);
      list.push(ops.transformObjects(pageId, ids, { ...IDENTITY_TRANSFORM, a: s, d: s, scale: s, e: int(-500, 500), f: int(-500, 500) }));
    } else {
      const at = int(0, live.length - 1);
      const [o] = live.splice(at, 1);
      list.push(ops.delete(pageId, o.id));
    }
  }
  const kinds = {};
  for (const op of list) kinds[op.kind.case] = (kinds[op.kind.case] ?? 0) + 1;
  return { list, kinds };
}

/** "addObject 45000, setProps 25000, …" */
export function kindsLabel(kinds) {
  return Object.entries(kinds).map(([k, n]) => `${k} ${n}`).join(', ');
}

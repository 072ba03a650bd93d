// Writes conformance/wire/vectors.json: board wire messages in their canonical
// proto3 JSON form together with their bytes as encoded by protobuf-es. The
// interface's tests and the C++ tests both check their codec against these
// bytes, so the two codecs cannot drift apart. Run after changing a case:
//   node scripts/make-wire-vectors.mjs
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { create, fromBinary, fromJson, toBinary, toJson } from '@bufbuild/protobuf';
import { BinaryWriter, WireType } from '@bufbuild/protobuf/wire';
import { ROOT, loadWireRegistry, messageOf } from './wire-schema.mjs';

const registry = loadWireRegistry();
const T = (name) => `norvanta.collab.v1.${name}`;
const hex = (bytes) => Buffer.from(bytes).toString('hex');

// Values above 2^53 that a double would round.
const BIG = '9007199254740993';
const U64_MAX = '18446744073709551615';

const opBase = { opId: '3f1c2a9e-7d41-4c55-9a0e-2b6f8d1e4a70', clientSeq: '12', baseSeq: '4811', pageId: 'page-1', sentMs: '1797174961250' };

const ops = [
  ['add_object stroke: packed deltas, negatives, calligraphic ink', {
    ...opBase, replayed: true, stageBaseSeq: BIG,
    addObject: { object: {
      id: 'b1a7c0de-0000-4000-8000-000000000001', type: 'OBJECT_TYPE_STROKE', groupId: 'g-7', zKey: 'a0V',
      props: { color: 'blue', size: 4, points: [1203, 4500, 3, -2, -150, 0, 0, -1, 2147483647, -2147483648], brush: 2, ink: 'AH+A/w==' },
    } },
  }],
  ['add_object text with a formula run and explicit false bold', {
    ...opBase,
    addObject: { object: {
      id: 'txt-1', type: 'OBJECT_TYPE_TEXT', zKey: 'a1',
      props: {
        color: 'black', text: 'Diện tích x^2 + 1', fontSize: 30, points: [4000, 2000], rotation: -4500, bold: false, italic: true,
        runs: { items: [
          { text: 'Diện tích ', color: 'black', fontSize: 30 },
          { text: 'x^2 + 1', color: 'red', fontSize: 30, italic: true, math: '\\frac{x^{2}+1}{\\sqrt{2}}' },
        ] },
      },
    } },
  }],
  ['add_object image with a negative box and locked false', {
    ...opBase,
    addObject: { object: {
      id: 'img-1', type: 'OBJECT_TYPE_IMAGE', zKey: 'a2', uid: 'gv.lan',
      props: { box: { x: -120, y: 0, w: 16000, h: 9000 }, assetId: 'asset-42', rotation: 18000, locked: false },
    } },
  }],
  ['add_object polygon dashed, trace false', {
    ...opBase,
    addObject: { object: {
      id: 'poly-1', type: 'OBJECT_TYPE_POLYGON', zKey: 'a3',
      props: { color: 'green', size: 2, points: [100, 100, 500, 0, -250, 400], dashed: true, trace: false },
    } },
  }],
  ['set_props back to one style: empty runs and empty text', {
    ...opBase, setProps: { id: 'txt-1', props: { text: '', runs: {} } },
  }],
  ['set_props only locked false', { ...opBase, setProps: { id: 'img-1', props: { locked: false } } }],
  ['delete', { ...opBase, delete: { id: 'b1a7c0de-0000-4000-8000-000000000001' } }],
  ['reorder', { ...opBase, reorder: { id: 'img-1', zKey: 'a0' } }],
  ['add_page with every field', {
    ...opBase, pageId: 'page-9',
    addPage: {
      pageId: 'page-9', idx: 3, backgroundAssetId: 'bg-1', assigned: true, title: 'Bài 2: Phân số', background: 'PAGE_BACKGROUND_OLI',
      dueAtMs: BIG, broadcastId: 'round-1', link: { boardId: 'tab-1', pageId: 'slide-4', sourceIdx: 4 }, shareId: 'share-1', sourceIdx: 11,
    },
  }],
  ['delete_page', { ...opBase, deletePage: { pageId: 'page-9' } }],
  ['clear_page of some authors', {
    ...opBase, clearPage: { pageId: 'page-1', scope: 'CLEAR_SCOPE_AUTHORS', authors: ['hs.an', 'hs.binh'], objectIds: ['o1', 'o2', 'o3'] },
  }],
  ['set_current_page', { ...opBase, pageId: '', setCurrentPage: { pageId: 'page-2' } }],
  ['set_permission with a delta', {
    ...opBase, pageId: '', setPermission: { mode: 'PERMISSION_MODE_TEACHER', writers: ['hs.an'], writersAuto: true, add: ['hs.chi'], remove: ['hs.an'] },
  }],
  ['text_lock', { ...opBase, textLock: { id: 'txt-1', lock: true } }],
  ['set_board_visible false is an empty message that still selects the case', { ...opBase, pageId: '', setBoardVisible: {} }],
  ['set_view with a negative corner', { ...opBase, setView: { view: { x: -5, y: 4500, zoom: 4000 }, sentMs: U64_MAX } }],
  ['set_view_lock', { ...opBase, pageId: '', setViewLock: { locked: true } }],
  ['transform_objects with negative coefficients', {
    ...opBase, transformObjects: { ids: ['a', 'b'], a: -1000000, b: 1, c: -1, d: 999999, e: -16000, f: 9000, rotation: -17999, scale: 1414214 },
  }],
  ['restore', { ...opBase, restore: { clearSeq: BIG } }],
  ['set_page_background', { ...opBase, setPageBackground: { background: 'PAGE_BACKGROUND_CHALK_GREEN_OLI' } }],
  ['set_board_options: false and an explicit unspecified family are present', {
    ...opBase, pageId: '', setBoardOptions: { showAuthors: false, readAloud: true, mathFamily: 'SUBJECT_FAMILY_UNSPECIFIED' },
  }],
  ['set_showcase', {
    ...opBase, pageId: '', setShowcase: { workspaceId: 'ws-1', pageId: 'p-1', showName: true, ownerLocked: true, ownerUid: 'hs.an' },
  }],
  ['set_work_done', { ...opBase, setWorkDone: { broadcastId: 'round-1', done: true, atMs: '1797174961999', late: true } }],
  ['set_assignment_state', {
    ...opBase, setAssignmentState: { broadcastId: 'round-1', dueAtMs: U64_MAX, withdrawn: true, doneAtMs: '1', doneLate: true },
  }],
  ['set_stage_source to a tab', { ...opBase, pageId: '', setStageSource: { boardId: 'tab-1' } }],
  ['set_stage_source to the board itself with an empty id keeps the case', { ...opBase, pageId: '', setStageSource: { boardId: '' } }],
  ['set_stage_source to a screen share', {
    ...opBase, pageId: '', setStageSource: { shareId: 'share-2', shareUid: 'gv.lan', screenBoardId: 'screen-1' },
  }],
  ['tabs_changed', { ...opBase, pageId: '', tabsChanged: { tabBoardId: 'tab-2' } }],
  ['set_playback with a server time', {
    ...opBase, pageId: '', setPlayback: { boardId: 'tab-3', state: 'PLAYBACK_STATE_PLAYING', positionMs: '61500', at: '2026-12-13T15:16:01.250Z' },
  }],
  ['set_stage_frame maximized', { ...opBase, pageId: '', setStageFrame: { frame: { x: 0, y: 10000, w: 10000, h: 1, maximized: true } } }],
];

const strokeStart = {
  strokeId: 'b1a7c0de-0000-4000-8000-000000000001', pageId: 'page-1', points: [1203, 4500, 3, -2, -4, 1],
  style: { color: 'blue', size: 4 }, type: 'OBJECT_TYPE_STROKE', frame: 0, tMs: [0, 8, 16], sentMs: '1797174961250', brush: 2, pressure: [0, 512, 1023],
};

const frames = [
  ['client hello', 'ClientFrame', { hello: { protoVersion: 1, boardId: 'board-1', lastSeq: BIG, reopen: true, pendingOps: 3, offlineMs: 61000, clientMs: '1797174961250' } }],
  ['client hello of a session watch', 'ClientFrame', { hello: { protoVersion: 1, watchSessionId: 'sess-1' } }],
  ['client hello flush only', 'ClientFrame', { hello: { protoVersion: 1, boardId: 'group-1', flushOnly: true } }],
  ['client op', 'ClientFrame', { op: ops[0][1] }],
  ['client first stroke frame', 'ClientFrame', { strokeProgress: strokeStart }],
  ['client later stroke frame with a tail', 'ClientFrame', {
    strokeProgress: { strokeId: strokeStart.strokeId, pageId: 'page-1', points: [-1, -1], frame: 1, tMs: [24], prevTail: [1202, 4499], end: true },
  }],
  ['client ping', 'ClientFrame', { ping: {} }],
  ['client view progress', 'ClientFrame', { viewProgress: { pageId: 'page-1', view: { x: 800, y: -450, zoom: 2000 }, sentMs: '1797174961300' } }],
  ['client laser', 'ClientFrame', { laser: { trailId: 'trail-1', pageId: 'page-1', points: [100, 200, -5, 5], prevTail: [], end: false, sentMs: '5' } }],
  ['client spotlight', 'ClientFrame', { spotlight: { pageId: 'page-1', x: -1, y: 9000 } }],
  ['client pointer hidden', 'ClientFrame', { pointer: { pageId: 'page-1', x: 0, y: 0, hidden: true } }],
  ['client text draft', 'ClientFrame', {
    textDraft: { id: 'txt-1', pageId: 'page-1', props: { text: 'Xin chào', color: 'red', fontSize: 40, points: [100, 100], bold: true }, rev: 7, edit: true },
  }],
  ['client playback health', 'ClientFrame', { playbackHealth: { boardId: 'tab-3', ok: false, reason: 'BLOCKED' } }],
  ['server hello ok', 'ServerFrame', { helloOk: {
    protoVersion: 1, headSeq: BIG, canWrite: true, isTeacher: true, currentPageId: 'page-1', hidden: true, viewLocked: true,
    perm: { writers: ['hs.an', 'hs.binh'], version: '17', writersAuto: true, stageUid: 'hs.an', ownerUid: 'hs.an', showcase: true, ownerLocked: true },
    showcase: { workspaceId: 'ws-1', pageId: 'p-1', ownerUid: 'hs.an', showName: true, byUid: 'gv.lan' },
    parentBoardId: 'board-0', groupId: 'grp-1', groupEnded: true, flushOnly: false,
    stage: { boardId: 'tab-1', shareUid: '', byUid: 'gv.lan', seq: '4800', frame: { x: 500, y: 500, w: 9000, h: 9000 } },
    playbacks: [
      { boardId: 'tab-3', state: 'PLAYBACK_STATE_PAUSED', positionMs: '61500', at: '2026-12-13T15:16:01Z', seq: '4700' },
      { boardId: 'tab-4' },
    ],
    serverNow: '2026-12-13T15:16:01.123456789Z',
  } }],
  ['server ack with a canonical op', 'ServerFrame', { ack: { opId: opBase.opId, seq: BIG, canonical: { ...opBase, reorder: { id: 'img-1', zKey: 'a0~4812' } } } }],
  ['server ack as sent', 'ServerFrame', { ack: { opId: opBase.opId, seq: '1' } }],
  ['server reject', 'ServerFrame', { reject: { opId: opBase.opId, reason: 'REJECT_REASON_GROUP_ENDED', n: 3 } }],
  ['server reject with a reason unknown to this schema', 'ServerFrame', { reject: { opId: opBase.opId, reason: 99 } }],
  ['server op broadcast', 'ServerFrame', { opBroadcast: { seq: '4812', op: ops[1][1], uid: 'gv.lan', late: true, serverTs: '2026-12-13T15:16:01.250Z', boardId: 'ws-1' } }],
  ['server stroke progress', 'ServerFrame', { strokeProgress: { ...strokeStart, uid: 'hs.an' } }],
  ['server stroke cancel', 'ServerFrame', { strokeCancel: { strokeId: strokeStart.strokeId } }],
  ['server heartbeat', 'ServerFrame', { heartbeat: { headSeq: U64_MAX, permVersion: '17', mathFamily: 'SUBJECT_FAMILY_CHEMISTRY' } }],
  ['server perm changed', 'ServerFrame', { permChanged: { perm: { writers: [], version: '18', actorUid: 'gv.lan' }, canWrite: false, groupEnded: true } }],
  ['server close', 'ServerFrame', { close: { code: 4401, reason: 'session revoked' } }],
  ['server pong', 'ServerFrame', { pong: {} }],
  ['server view progress', 'ServerFrame', { viewProgress: { pageId: 'page-1', view: { zoom: 1000 }, sentMs: '9', uid: 'gv.lan' } }],
  ['server laser', 'ServerFrame', { laser: { trailId: 'trail-1', pageId: 'page-1', points: [1, 2], end: true, uid: 'hs.an' } }],
  ['server spotlight', 'ServerFrame', { spotlight: { pageId: 'page-1', x: 16000, y: -9000, uid: 'hs.an' } }],
  ['server pointer', 'ServerFrame', { pointer: { pageId: 'page-1', x: 5, y: 6, uid: 'gv.lan' } }],
  ['server text draft end', 'ServerFrame', { textDraft: { id: 'txt-1', pageId: 'page-1', rev: 8, end: true, uid: 'hs.an' } }],
  ['server playback health', 'ServerFrame', { playbackHealth: { boardId: 'tab-3', ok: true, uid: 'hs.an' } }],
];

const bodies = [
  ['ops read', 'GetOpsResponse', {
    ops: [
      { seq: '4811', op: ops[0][1], uid: 'hs.an', serverTs: '2026-12-13T15:16:00Z' },
      { seq: '4812', op: ops[10][1], uid: 'gv.lan', late: true, serverTs: '2026-12-13T15:16:01.500Z' },
    ],
    headSeq: BIG, more: true,
  }],
  ['page snapshot', 'PageSnapshot', {
    pageId: 'page-1', seq: '4812',
    objects: [ops[2][1].addObject.object, { ...ops[3][1].addObject.object, uid: 'hs.binh' }],
    view: { x: 0, y: 0, zoom: 1000 },
  }],
];

// A field number this schema does not know, as a later schema would add it: a
// new op kind (inside Op) or a new frame kind (inside a frame).
function withUnknownField(typeName, json, fieldNo) {
  const desc = messageOf(registry, T(typeName));
  const inner = new BinaryWriter().tag(1, WireType.LengthDelimited).string('future').tag(2, WireType.Varint).sint32(-3).finish();
  const extra = new BinaryWriter().tag(fieldNo, WireType.LengthDelimited).bytes(inner).finish();
  const known = toBinary(desc, fromJson(desc, json, { registry }));
  return fromBinary(desc, new Uint8Array([...known, ...extra]));
}

const cases = [];
const add = (name, typeName, json) => {
  const desc = messageOf(registry, T(typeName));
  const msg = fromJson(desc, json, { registry });
  cases.push({ name, type: T(typeName), json: toJson(desc, msg, { registry }), hex: hex(toBinary(desc, msg)) });
};
const addUnknown = (name, typeName, msg) => {
  const desc = messageOf(registry, T(typeName));
  const json = toJson(desc, msg, { registry });
  const knownHex = hex(toBinary(desc, fromJson(desc, json, { registry })));
  const fullHex = hex(toBinary(desc, msg));
  if (fullHex === knownHex) throw new Error(`${name}: the unknown field was lost`);
  cases.push({ name, type: T(typeName), json, hex: fullHex, knownHex });
};

for (const [name, json] of ops) add(`op ${name}`, 'Op', json);
for (const [name, type, json] of frames) add(name, type, json);
for (const [name, type, json] of bodies) add(name, type, json);

const futureOp = withUnknownField('Op', { ...opBase, pageId: 'page-1' }, 40);
{
  const broadcast = messageOf(registry, T('ServerFrame'));
  const opb = messageOf(registry, T('OpBroadcast'));
  const frame = create(broadcast, { kind: { case: 'opBroadcast', value: create(opb, { seq: 4813n, op: futureOp, uid: 'gv.lan' }) } });
  addUnknown('server op broadcast of an op kind unknown to this schema', 'ServerFrame', frame);
  const getOps = messageOf(registry, T('GetOpsResponse'));
  const boardOp = messageOf(registry, T('BoardOp'));
  addUnknown('ops read with an op kind unknown to this schema', 'GetOpsResponse', create(getOps, {
    ops: [create(boardOp, { seq: 4813n, op: futureOp, uid: 'gv.lan' })], headSeq: 4813n,
  }));
  addUnknown('server frame of a kind unknown to this schema', 'ServerFrame', withUnknownField('ServerFrame', {}, 30));
}

const file = join(ROOT, 'conformance', 'wire', 'vectors.json');
writeFileSync(file, JSON.stringify({
  about: 'Board wire messages: the canonical proto3 JSON form and the encoded bytes (hex). knownHex, where present, is the encoding of the JSON form alone: the bytes carry fields this schema does not know, which a decoder keeps and re-encodes. Made by scripts/make-wire-vectors.mjs.',
  cases,
}, null, 1) + '\n');
console.log(`${cases.length} cases written to conformance/wire/vectors.json`);

import { describe, expect, it } from 'vitest';
import type { MaterialTabData } from '../../api/stage';
import { stageTabOf } from './stageBackend';

const material = (extra: Partial<NonNullable<MaterialTabData['material']>> = {}): NonNullable<MaterialTabData['material']> => ({
  id: 'm1',
  subjectId: 'sub',
  fileName: 'bai-1.pptx',
  kind: 'PPTX',
  bytes: 10,
  status: 'READY',
  pagesDone: 3,
  pageCount: 3,
  deletedAt: null,
  sourceUrl: null,
  durationMs: 0,
  mediaUrl: null,
  ...extra,
});

const tabData = (extra: Partial<MaterialTabData> = {}): MaterialTabData => ({
  boardId: 'tab1',
  kind: 'MATERIAL',
  tabIdx: 1,
  title: 'bai-1.pptx',
  sourcePageCount: 3,
  hidden: true,
  removed: false,
  headSeq: 0,
  currentPageId: null,
  material: material(),
  playback: null,
  shareId: null,
  sharerId: null,
  sharerName: null,
  sharerIsStaff: null,
  ...extra,
});

describe('a tab of the list as the source strip uses it', () => {
  it.each([
    ['a removed tab is dropped', tabData({ removed: true }), null],
    ['a slide deck', tabData(), { kind: 'material', fileKind: 'pptx', converting: false, failed: false, hidden: true, media: null, deleted: false }],
    ['a file still uploading counts as converting', tabData({ material: material({ status: 'UPLOADING' }) }), { converting: true }],
    ['a file being converted', tabData({ material: material({ status: 'CONVERTING' }) }), { converting: true }],
    ['a failed conversion', tabData({ material: material({ status: 'FAILED' }) }), { failed: true, converting: false }],
    ['a deleted material', tabData({ material: material({ deletedAt: '2026-12-14T03:00:00Z' }) }), { deleted: true }],
    [
      'an audio tab with its playback',
      tabData({ material: material({ kind: 'AUDIO', mediaUrl: 'a.mp3', durationMs: 60000 }), playback: { state: 'PLAYING', positionMs: 1500, at: '1970-01-01T00:00:10Z', seq: 7 } }),
      { fileKind: null, media: { kind: 'audio', materialId: 'm1', sourceUrl: '', mediaUrl: 'a.mp3', durationMs: 60000, playback: { state: 'PLAYING', positionMs: 1500, atMs: 10000, seq: 7 } } },
    ],
    [
      "the screen board of a student's share",
      tabData({ kind: 'SCREEN', title: '', material: null, hidden: false, shareId: 'r1', sharerId: 's1', sharerName: 'Lan', sharerIsStaff: false }),
      { kind: 'screen', fileKind: null, shareId: 'r1', sharerName: 'Lan', sharerIsStaff: false, media: null, deleted: false, converting: false },
    ],
  ])('%s', (_what, data, want) => {
    const got = stageTabOf(data);
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });
});

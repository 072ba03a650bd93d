import { describe, expect, it } from 'vitest';
import { ClearScope, ObjectType, PageBackground, PlaybackState, SubjectFamily } from '../wire';
import { addOwnerOf, clearsAll } from './helpers';
import { ops } from './opBuilders';

describe('setStageFrame', () => {
  it.each([
    ['keeps the right edge inside the frame', { x: 0.95, y: 0, w: 0.1, h: 1, max: false }, { x: 9500, y: 0, w: 500, h: 10000 }],
    ['clamps fractions to [0, 1]', { x: -0.2, y: 1.5, w: 2, h: 0.5, max: true }, { x: 0, y: 10000, w: 10000, h: 0 }],
    ['rounds to ten-thousandths', { x: 0.12344, y: 0.12345, w: 0.33333, h: 0.5, max: false }, { x: 1234, y: 1235, w: 3333, h: 5000 }],
    ['treats a non-finite value as 0', { x: Number.NaN, y: 0, w: Number.POSITIVE_INFINITY, h: 0.5, max: false }, { x: 0, y: 0, w: 0, h: 5000 }],
  ])('%s', (_name, input, want) => {
    const op = ops.setStageFrame(input);
    expect(op.pageId).toBe('');
    expect(op.kind.case).toBe('setStageFrame');
    const frame = op.kind.case === 'setStageFrame' ? op.kind.value.frame : undefined;
    expect(frame).toMatchObject({ ...want, maximized: input.max });
  });
});

describe('setBoardOptions', () => {
  const value = (op: ReturnType<typeof ops.setBoardOptions>) => (op.kind.case === 'setBoardOptions' ? op.kind.value : undefined);

  it('carries only the options given', () => {
    const v = value(ops.setBoardOptions({ showAuthors: false }));
    expect(v?.showAuthors).toBe(false);
    expect(v?.spotlightSound).toBeUndefined();
    expect(v?.readAloud).toBeUndefined();
    expect(v?.mathFamily).toBeUndefined();
  });

  it('sends a null family as unspecified and a family by its wire number', () => {
    expect(value(ops.setBoardOptions({ mathFamily: null }))?.mathFamily).toBe(SubjectFamily.UNSPECIFIED);
    expect(value(ops.setBoardOptions({ mathFamily: 'CHEMISTRY', readAloud: false }))).toMatchObject({
      mathFamily: SubjectFamily.CHEMISTRY,
      readAloud: false,
    });
  });
});

describe('other builders', () => {
  it('setProps sends text boxes in their full form', () => {
    const op = ops.setProps('p1', 't1', { points: [1, 2], text: 'hi' });
    expect(op.pageId).toBe('p1');
    const props = op.kind.case === 'setProps' ? op.kind.value.props : undefined;
    expect(props).toMatchObject({ text: 'hi', bold: false, italic: false, points: [10, 20] });
    expect(props?.runs?.items).toEqual([]);
  });

  it('addObject sets the owner only when given', () => {
    const o = { id: 'o1', type: ObjectType.STROKE, groupId: '', zKey: 'k', props: { points: [1, 1] } };
    const own = ops.addObject('p1', o);
    const forStudent = ops.addObject('p1', o, 'student-1');
    expect(addOwnerOf(own, 'teacher-1')).toBe('teacher-1');
    expect(addOwnerOf(forStudent, 'teacher-1')).toBe('student-1');
    expect(addOwnerOf(ops.delete('p1', 'o1'), 'teacher-1')).toBe('teacher-1');
  });

  it('setView and setPlayback round their times and never send a negative one', () => {
    const view = ops.setView('p1', { x: 1, y: 2, zoom: 1500 }, 1234.6);
    expect(view.kind.case === 'setView' && view.kind.value.sentMs).toBe(1235n);
    const play = ops.setPlayback('tab', true, -20);
    expect(play.kind.case === 'setPlayback' && [play.kind.value.state, play.kind.value.positionMs]).toEqual([PlaybackState.PLAYING, 0n]);
    const pause = ops.setPlayback('tab', false, 1500.4);
    expect(pause.kind.case === 'setPlayback' && [pause.kind.value.state, pause.kind.value.positionMs]).toEqual([PlaybackState.PAUSED, 1500n]);
  });

  it('setPermission carries the full set and a one-student delta', () => {
    const op = ops.setPermission(['a', 'b'], true, { remove: ['c'] });
    expect(op.kind.case === 'setPermission' && op.kind.value).toMatchObject({ writers: ['a', 'b'], writersAuto: true, add: [], remove: ['c'] });
  });

  it('clearPage leaves the scope unspecified (all); clearScoped carries the prediction', () => {
    const all = ops.clearPage('p1');
    const scoped = ops.clearScoped('p1', ClearScope.AUTHORS, ['s1'], ['o1']);
    expect(all.kind.case === 'clearPage' && clearsAll(all.kind.value)).toBe(true);
    expect(scoped.kind.case === 'clearPage' && clearsAll(scoped.kind.value)).toBe(false);
    expect(scoped.kind.case === 'clearPage' && scoped.kind.value).toMatchObject({ pageId: 'p1', authors: ['s1'], objectIds: ['o1'] });
  });

  it('addPage sends no background unless given; a linked page carries its link', () => {
    const plain = ops.addPage('p2', 1);
    const chalk = ops.addLinkedPage('p3', 2, { boardId: 'tab', pageId: 'slide' }, 'chalk_green');
    expect(plain.kind.case === 'addPage' && plain.kind.value.background).toBe(PageBackground.UNSPECIFIED);
    expect(chalk.kind.case === 'addPage' && chalk.kind.value).toMatchObject({
      pageId: 'p3',
      idx: 2,
      background: PageBackground.CHALK_GREEN,
      link: { boardId: 'tab', pageId: 'slide', sourceIdx: 0 },
    });
  });

  it('setShowcase(null) stops showing; a command without page asks for the open page', () => {
    const stop = ops.setShowcase(null);
    const show = ops.setShowcase({ workspaceId: 'w', showName: true, ownerLocked: false });
    expect(stop.kind.case === 'setShowcase' && stop.kind.value.workspaceId).toBe('');
    expect(show.kind.case === 'setShowcase' && show.kind.value).toMatchObject({ workspaceId: 'w', pageId: '', showName: true });
  });

  it('setStageSource picks the board or the share', () => {
    const board = ops.setStageSource({ boardId: 'b' });
    const share = ops.setStageSource({ shareId: 's' });
    expect(board.kind.case === 'setStageSource' && board.kind.value.source).toEqual({ case: 'boardId', value: 'b' });
    expect(share.kind.case === 'setStageSource' && share.kind.value.source).toEqual({ case: 'shareId', value: 's' });
  });
});

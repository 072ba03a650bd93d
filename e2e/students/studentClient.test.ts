// A real student beside the teacher: the student signs in on the student surface, waits in the
// lobby with the realtime channel open, hears the teacher's admission, comes into the room and
// writes on the class board once the teacher lets them, raising a hand on the way.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ops } from '@norvanta/classroom-kit/board/model/index';
import { RejectReason } from '@norvanta/classroom-kit/board/wire/index';
import { graphqlRequest, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import { BoardConnection, StudentClient, StudentRefusal } from '../support/studentClient';

const NOW = '2026-12-14T09:00:00+07:00';
const TEACHER_DEVICE = 't'.repeat(43);

describe('a student in the live class', () => {
  let server: RunningSchoolServer;
  let teacherToken = '';
  let sessionId = '';
  let boardId = '';
  let pageId = '';

  const asTeacher = (query: string, variables: Record<string, unknown>) =>
    graphqlRequest(server.url, query, variables, { Authorization: `Bearer ${teacherToken}`, 'X-Norvanta-Device': TEACHER_DEVICE });

  beforeAll(async () => {
    server = await startSchoolServer({ now: NOW });
    const teacher = await teacherInLiveLesson(server, 'Toán', TEACHER_DEVICE);
    teacherToken = teacher.token;
    sessionId = teacher.sessionId;
    const ensured = await asTeacher('mutation E($id: ID!) { ensureBoard(sessionId: $id) { id currentPageId } }', { id: sessionId });
    const board = ensured.body.data?.ensureBoard as { id: string; currentPageId: string };
    boardId = board.id;
    pageId = board.currentPageId;
  });

  afterAll(async () => {
    await server?.stop();
  });

  it('waits, is admitted on its own channel, and writes only once permitted', async () => {
    const student = await StudentClient.signIn(server.url, 'hs.4a.02', 'hocsinh-4a');
    expect(student.fullName).toBe('Phạm Ngọc Ánh');
    const channel = await student.openChannel(sessionId);

    const waiting = await student.enter(sessionId);
    expect(waiting).toMatchObject({ status: 'WAITING', reason: 'FIRST' });
    await expect(student.sessionBoard(sessionId)).rejects.toEqual(new StudentRefusal('NOT_IN_ROOM'));

    const admit = await asTeacher('mutation A($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }', {
      s: sessionId,
      e: [waiting.entryId],
    });
    expect(admit.body.data?.admitFromLobby).toBe(true);
    expect((await channel.next('admitted')).entry_id).toBe(waiting.entryId);
    expect(await student.enter(sessionId)).toMatchObject({ status: 'IN_ROOM', reason: 'ADMITTED' });
    expect(await student.sessionBoard(sessionId)).toBe(boardId);

    const { board, hello } = await student.openBoard(boardId);
    expect(hello.kind.case === 'helloOk' && hello.kind.value.canWrite).toBe(false);
    const stroke = { id: crypto.randomUUID(), type: 1, groupId: '', zKey: 'a0', props: { color: 'blue', size: 4, points: [100, 100, 140, 120] } };
    const refused = await board.submit(ops.addObject(pageId, stroke));
    expect(refused.kind.case === 'reject' && refused.kind.value.reason).toBe(RejectReason.NO_PERMISSION);

    const { board: teacherBoard } = await BoardConnection.open(server.url.replace(/^http/, 'ws'), `bearer.${teacherToken}`, boardId);
    const permitted = await teacherBoard.submit(ops.setPermission([student.accountId], false, { add: [student.accountId] }));
    expect(permitted.kind.case).toBe('ack');
    const changed = await board.next('permChanged');
    expect(changed.kind.case === 'permChanged' && changed.kind.value.canWrite).toBe(true);
    const accepted = await board.submit(ops.addObject(pageId, stroke));
    expect(accepted.kind.case).toBe('ack');
    const heard = await teacherBoard.inbox.next(
      (f) => f.kind.case === 'opBroadcast' && f.kind.value.op?.kind.case === 'addObject',
      "the student's stroke on the teacher's board",
    );
    expect(heard.kind.case === 'opBroadcast' && heard.kind.value.uid).toBe(student.accountId);

    expect(await student.raiseHand(sessionId)).toBe(true);
    expect(await channel.next('hands.changed')).toMatchObject({ session_id: sessionId });
    expect(await student.react(sessionId, 'CLAP')).toBe(true);
    expect(await channel.next('reaction')).toMatchObject({ from_account_id: student.accountId, emoji: 'CLAP' });

    board.close();
    teacherBoard.close();
    channel.close();
  });
});

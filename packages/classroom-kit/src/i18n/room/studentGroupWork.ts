import type { KitTable, SameKeysAs } from '../tableShape';

/**
 * What students see while the class works in groups: arranging, visits, the teacher talking to
 * every group, and presenting.
 */
export const ROOM_STUDENT_GROUP_WORK_VI = {
  hsArranging: 'Giáo viên đang xếp nhóm…',
  hsAutoIn_one: 'Tự vào nhóm sau {{count}} giây',
  hsAutoIn_other: 'Tự vào nhóm sau {{count}} giây',
  hsGroupWorkDot: 'Nhóm đang làm bài',
  hsVisitOpen: 'Giáo viên đang ở trong nhóm — thấy và nghe cả nhóm',
  hsVisitSilent: 'Giáo viên đang xem nhóm',
  hsVoiceAll: 'Giáo viên đang nói với mọi nhóm',
  hsCastLine: 'Giáo viên đang chiếu cho mọi nhóm',
  hsCastToast: 'Giáo viên chiếu bảng cho mọi nhóm — xem xong nhóm làm tiếp nhé',
  hsCastPins: 'Ghim giơ tay của bạn vẫn được giữ',
  hsMessage: 'Giáo viên nhắn mọi nhóm: {{text}}',
  hsMessageN: '{{n}} tin giáo viên nhắn mọi nhóm',
  hsHandUp: 'Bạn đang giơ tay',
  hsHandLoweredGroups: 'Cả lớp chia nhóm nên tay của bạn đã được hạ — cần giáo viên thì bấm Gọi hỗ trợ.',
  hsSpeakPill: 'Bạn đang nói',
  hsPresentMine: 'Nhóm bạn đang trình bày cho cả lớp',
  hsPresentOther: '{{g}} đang trình bày',
  hsPresentSome: 'Một nhóm đang trình bày',
  lmCastAll: 'Nói với mọi nhóm',
  lmRecvPill: 'Đã nhận {{n}}/{{m}} bài',
  lmRecvAria: 'Đã nhận {{n}} trên {{m}} bài — mở Bài cả lớp',
  lmUnlock: 'Mở khoá',
  lmUnlockAria: 'Mở khoá mic của {{name}}',
} as const satisfies KitTable;

export const ROOM_STUDENT_GROUP_WORK_EN: SameKeysAs<typeof ROOM_STUDENT_GROUP_WORK_VI> = {
  hsArranging: 'The teacher is arranging groups…',
  hsAutoIn_one: 'Joining your group in {{count}} second',
  hsAutoIn_other: 'Joining your group in {{count}} seconds',
  hsGroupWorkDot: 'Group at work',
  hsVisitOpen: 'The teacher is in your group — seeing and hearing everyone',
  hsVisitSilent: 'The teacher is looking in on your group',
  hsVoiceAll: 'The teacher is talking to all groups',
  hsCastLine: 'The teacher is showing something to all groups',
  hsCastToast: 'The teacher is showing the board to all groups — carry on when it’s done',
  hsCastPins: 'Your raised-hand pin is kept',
  hsMessage: 'The teacher to all groups: {{text}}',
  hsMessageN: '{{n}} messages from the teacher to all groups',
  hsHandUp: 'Your hand is up',
  hsHandLoweredGroups:
    'The class split into groups, so your hand was lowered — press Call for help if you need the teacher.',
  hsSpeakPill: 'You’re speaking',
  hsPresentMine: 'Your group is presenting to the class',
  hsPresentOther: '{{g}} is presenting',
  hsPresentSome: 'A group is presenting',
  lmCastAll: 'Talk to all groups',
  lmRecvPill: '{{n}}/{{m}} handed in',
  lmRecvAria: '{{n}} of {{m}} handed in — open the class’s work',
  lmUnlock: 'Unlock',
  lmUnlockAria: 'Unlock {{name}}’s mic',
};

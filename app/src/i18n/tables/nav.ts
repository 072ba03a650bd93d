/** The signed-in pages' navigation: the quiz entry and the subject's group sets window. */
export const NAV = {
  myQuizzes: 'Quiz của tôi',
  newTag: 'Mới',
  groupsWindow: 'Danh sách nhóm của môn',
} as const;

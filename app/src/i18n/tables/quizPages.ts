/** The quiz pages of the application: choosing a subject for a new quiz, loading, no access. */
export const QUIZ_PAGE = {
  pickTitle: 'Tạo quiz cho môn nào?',
  pickText: 'Chọn một môn bạn dạy chính. Quiz mới sẽ thuộc môn đó.',
  pickGo: 'Tạo quiz',
  pickCancel: 'Huỷ',
  noSubject: 'Bạn chưa dạy chính môn nào trong hôm nay và 7 ngày tới nên chưa tạo được quiz mới.',
  grade: 'lớp {{n}}',
  loading: 'Đang tải quiz…',
  deniedTitle: 'Quiz của tôi dành cho giáo viên chính',
  deniedText: 'Bạn đang trợ giảng các buổi này — giáo viên chính của môn soạn quiz.',
  deniedBack: 'Về Lớp của tôi',
} as const;

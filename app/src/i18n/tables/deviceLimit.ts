/** Device admission: choosing another device to sign out when the account is on too many. */
export const S17 = {
  heroTitle: 'Tài khoản đã mở trên đủ số máy',
  heroText:
    'Mỗi tài khoản chỉ được mở trên một số máy cùng lúc. Đăng xuất một máy bạn không dùng nữa để vào lớp trên máy này.',
  title: 'Tài khoản của bạn đang mở trên {{count}} máy khác',
  sub: 'Tối đa {{max}} máy cùng lúc',
  legend: 'Chọn một máy để đăng xuất',
  currentTitle: 'Máy bạn đang cầm',
  currentText: 'Máy này sẽ vào lớp ngay sau khi máy bạn chọn được đăng xuất.',
  lastUsed: 'Dùng lần cuối {{when}}',
  created: 'Vào lần đầu {{when}}',
  sameLabel: '{{label}} · máy {{n}}',
  signingOut: 'Đang đăng xuất máy này…',
  submit: 'Đăng xuất máy đã chọn và tiếp tục',
  submitting: 'Đang đăng xuất…',
  pick: 'Chọn một máy ở trên trước.',
  back: 'Không, quay lại',
  help: 'Thấy một máy lạ trong danh sách? Đăng xuất máy đó, rồi đổi mật khẩu và báo nhà trường.',
  help_student: 'Thấy máy lạ trong danh sách? Nhờ thầy cô hoặc bố mẹ giúp nhé.',
  failedTitle: 'Chưa đăng xuất được máy đó. Kiểm tra mạng rồi thử lại.',
  failedText:
    'Máy bạn chọn vẫn được giữ. Bấm “Đăng xuất máy đã chọn và tiếp tục” lần nữa.',
  listChanged: 'Danh sách máy vừa thay đổi — chọn lại một máy.',
  today: '{{time}} hôm nay',
  yesterday: '{{time}} hôm qua',
  onDate: '{{time}} ngày {{date}}',
} as const;

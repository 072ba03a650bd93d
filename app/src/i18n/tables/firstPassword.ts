/** The first password: replacing the slip password with one of the user's own. */
export const S16 = {
  heroTitle: 'Đặt mật khẩu của riêng bạn',
  heroText:
    'Mật khẩu trên phiếu chỉ để vào lần đầu. Từ nay bạn đăng nhập bằng mật khẩu mới tự đặt.',
  title: 'Chào {{name}}!',
  sub: 'Đây là lần đầu bạn đăng nhập. Đặt mật khẩu mới thay cho mật khẩu in trên phiếu.',
  newPassword: 'Mật khẩu mới',
  confirm: 'Gõ lại mật khẩu mới',
  busyHint: 'Đang lưu mật khẩu, chờ một chút…',
  mismatch: 'Hai ô chưa giống nhau. Bấm biểu tượng mắt để xem lại chữ bạn đã gõ.',
  confirmEmpty: 'Gõ lại mật khẩu mới vào ô này.',
  submit: 'Lưu mật khẩu và tiếp tục',
  submitting: 'Đang lưu mật khẩu…',
  rememberTitle: 'Ghi mật khẩu mới vào sổ',
  rememberText: 'Lần sau bạn đăng nhập bằng mật khẩu mới; mật khẩu trên phiếu sẽ không dùng được nữa.',
  expiredTitle:
    'Đã hết 5 phút để đặt mật khẩu mới — đăng nhập lại bằng mật khẩu trên phiếu',
  expiredText: 'Mật khẩu mới chưa được lưu. Đăng nhập lại rồi đặt mật khẩu mới.',
  relogin: 'Về trang đăng nhập',
  networkTitle:
    'Chưa lưu được mật khẩu — kiểm tra mạng rồi bấm “Lưu mật khẩu và tiếp tục”.',
  networkTitle_student:
    'Chưa lưu được mật khẩu — kiểm tra mạng rồi bấm “Lưu mật khẩu và tiếp tục” nhé.',
  networkText: 'Mật khẩu bạn vừa gõ vẫn còn nguyên trong ô.',
  rules: {
    length: 'Ít nhất 10 ký tự',
    lengthFix: 'Cần ít nhất 10 ký tự — gõ thêm rồi bấm Lưu lại.',
    mix: 'Có chữ hoa, chữ thường và chữ số',
    mixFix: 'Cần có cả chữ hoa, chữ thường và chữ số — thêm vào rồi bấm Lưu lại.',
    name: 'Không chứa họ “{{family}}” hay tên “{{given}}”',
    nameOne: 'Không chứa tên “{{given}}”',
    nameFix: 'Mật khẩu đang chứa họ hoặc tên của bạn — bỏ phần đó rồi bấm Lưu lại.',
    slip: 'Khác mật khẩu trên phiếu',
    slipFix: 'Mật khẩu mới cần khác mật khẩu trên phiếu — đổi rồi bấm Lưu lại.',
    kidLength: 'Ít nhất 8 ký tự',
    kidLengthFix: 'Cần ít nhất 8 ký tự — gõ thêm rồi bấm Lưu lại nhé.',
    kidMix: 'Có cả chữ và số',
    kidMixFix: 'Cần có cả chữ và số — thêm vào rồi bấm Lưu lại nhé.',
    kidSlipFix: 'Mật khẩu mới cần khác mật khẩu trên phiếu — đổi rồi bấm Lưu lại nhé.',
  },
} as const;

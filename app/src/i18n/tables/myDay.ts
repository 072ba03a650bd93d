/** My Day, the signed-in home: the keys its frame uses so far. */
export const S18 = {
  hello: 'Chào {{name}}!',
  today: 'Các lớp học hôm nay của bạn sẽ hiện ở đây.',
  logout: 'Đăng xuất',
  loggingOut: 'Đang đăng xuất…',
  flash: {
    pwSaved: 'Đã lưu mật khẩu mới — nhớ ghi vào sổ.',
  },
} as const;

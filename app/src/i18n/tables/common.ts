/** Words shared by every screen of the application. */
export const COMMON = {
  brand: 'Norvanta',
  retry: 'Thử lại',
  show: 'Hiện mật khẩu',
  hide: 'Ẩn mật khẩu',
  ok: 'Đạt',
  notOk: 'Chưa đạt',
} as const;

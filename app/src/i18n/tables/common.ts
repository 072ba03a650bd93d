/** Words shared by every screen of the application. */
export const COMMON = {
  brand: 'Norvanta',
  retry: 'Thử lại',
  show: 'Hiện mật khẩu',
  hide: 'Ẩn mật khẩu',
  ok: 'Đạt',
  notOk: 'Chưa đạt',
  prepCountsMat: '{{n}} học liệu',
  prepCountsAct: '{{n}} hoạt động đã soạn',
  /** Weekday names by `Date.getDay()`: Sunday first. */
  dow: ['Chủ nhật', 'Thứ Hai', 'Thứ Ba', 'Thứ Tư', 'Thứ Năm', 'Thứ Sáu', 'Thứ Bảy'],
} as const;

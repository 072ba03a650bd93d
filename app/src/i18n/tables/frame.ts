/** The application frame: start-up, a screen that failed to render, a page not built yet, an unknown address. */
export const BOOT = {
  loading: 'Đang mở lớp học…',
  slow: 'Mở lâu hơn bình thường — kiểm tra mạng rồi bấm Thử lại.',
  errorTitle: 'Chưa mở được lớp học',
  networkText: 'Kiểm tra mạng rồi bấm Thử lại.',
  keyringText: 'Kho mật khẩu của máy chưa mở được: {{reason}}',
  serverText:
    'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
} as const;

export const CRASH = {
  title: 'Màn hình này vừa gặp lỗi',
  text: 'Bấm Tải lại để mở lại. Nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
  text_student: 'Bấm Tải lại để mở lại nhé. Nếu vẫn lỗi, nhờ thầy cô giúp.',
  reload: 'Tải lại',
} as const;

/** A page whose screen this version of the client does not have yet: not a failure. */
export const PENDING = {
  title: 'Trang này chưa có trong bản ứng dụng đang dùng',
  text: 'Trang sẽ có ở một bản cập nhật sau. Các phần khác của lớp học vẫn dùng bình thường.',
} as const;

export const NOT_FOUND = {
  title: 'Không tìm thấy trang này',
  text: 'Địa chỉ này không có trong lớp học. Có thể đường dẫn đã cũ hoặc gõ nhầm.',
  back: 'Về Lớp của tôi',
} as const;

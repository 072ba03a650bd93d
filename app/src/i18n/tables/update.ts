/** The update banner, and the blocking dialog of a mandatory release. */
export const UPDATE = {
  region: 'Cập nhật ứng dụng',
  available: 'Đã có bản {{version}}',
  availableText: 'Cập nhật mất khoảng một phút, ứng dụng sẽ tự mở lại.',
  forced: 'Cần cập nhật lên bản {{version}} để tiếp tục dùng',
  forcedText: 'Bản đang dùng không còn chạy đúng. Cập nhật xong ứng dụng sẽ tự mở lại.',
  downloading: 'Đang tải bản cập nhật…',
  downloadingPercent: 'Đang tải bản cập nhật… {{percent}}%',
  installing: 'Đang cài bản {{version}}…',
  restarting: 'Đã cài xong bản {{version}} — ứng dụng đang mở lại…',
  error: 'Chưa cập nhật được',
  errorText: 'Kiểm tra mạng rồi bấm Thử lại.',
  errorSignature:
    'Chưa cập nhật được vì bản cập nhật này chưa dùng được. Báo bộ phận hỗ trợ của trường.',
  install: 'Cập nhật',
  later: 'Để sau',
  progressLabel: 'Tiến độ cập nhật',
} as const;

import type { KitTable, SameKeysAs } from '../tableShape';

/** Board connection notices: full offline store, sending after an outage, offline, unsent changes. */
export const ROOM_BOARD_SYNC_VI = {
  bFull: 'Hết chỗ lưu tạm — chờ có mạng',
  bSending: 'Đang gửi nét vẽ lúc mất mạng…',
  bSendingAny: 'Đang gửi thay đổi…',
  bOffline: 'Mất kết nối — nét sẽ gửi khi có mạng',
  bWaiting: 'Có nét chưa gửi — sẽ tự gửi khi có mạng',
  bWaitingAny: 'Có thay đổi chưa gửi — sẽ tự gửi khi có mạng',
  bSent: 'Đã gửi các nét vẽ lúc mất mạng',
} as const satisfies KitTable;

export const ROOM_BOARD_SYNC_EN: SameKeysAs<typeof ROOM_BOARD_SYNC_VI> = {
  bFull: 'Offline storage is full — waiting for the network',
  bSending: 'Sending strokes drawn while offline…',
  bSendingAny: 'Sending changes…',
  bOffline: 'Connection lost — strokes will be sent when the network is back',
  bWaiting: 'Some strokes are not sent yet — they will be sent automatically',
  bWaitingAny: 'Some changes are not sent yet — they will be sent automatically',
  bSent: 'Strokes drawn while offline have been sent',
};

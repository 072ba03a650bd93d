import type { SameKeysAs } from '../tableShape';
import { ROOM_BOARD_ENGINE_EN } from './boardEngine';
import { ROOM_BOARD_STYLE_EN } from './boardStyle';
import { ROOM_BOARD_SYNC_EN } from './boardSync';
import { ROOM_BOARD_VIEW_EN } from './boardView';
import { ROOM_JOIN_EN } from './join';
import type { ROOM_VI } from './vi';

/** The live room's texts in English: exactly the keys of the Vietnamese table. */
export const ROOM_EN: SameKeysAs<typeof ROOM_VI> = {
  ...ROOM_JOIN_EN,
  ...ROOM_BOARD_STYLE_EN,
  ...ROOM_BOARD_SYNC_EN,
  ...ROOM_BOARD_ENGINE_EN,
  ...ROOM_BOARD_VIEW_EN,
};

import type { KitTable } from '../tableShape';
import { ROOM_BOARD_ENGINE_VI } from './boardEngine';
import { ROOM_BOARD_STYLE_VI } from './boardStyle';
import { ROOM_BOARD_SYNC_VI } from './boardSync';
import { ROOM_BOARD_VIEW_VI } from './boardView';
import { ROOM_JOIN_VI } from './join';

/**
 * The live room's texts in Vietnamese: the room, the board, quizzes in the room, chat, groups,
 * activities, sharing and the device check. Flat lowerCamelCase keys named by their group's leading
 * word (`act…`, `b…`, `chat…`, `quiz…`); a group's keys are written as the screens that show them
 * are built, each group in its own file spread in here, with the English table kept to the same
 * keys.
 */
export const ROOM_VI = {
  ...ROOM_JOIN_VI,
  ...ROOM_BOARD_STYLE_VI,
  ...ROOM_BOARD_SYNC_VI,
  ...ROOM_BOARD_ENGINE_VI,
  ...ROOM_BOARD_VIEW_VI,
} as const satisfies KitTable;

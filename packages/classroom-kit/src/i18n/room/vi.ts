import type { KitTable } from '../tableShape';
import { ROOM_BOARD_ENGINE_VI } from './boardEngine';
import { ROOM_BOARD_STYLE_VI } from './boardStyle';
import { ROOM_BOARD_SYNC_VI } from './boardSync';
import { ROOM_JOIN_VI } from './join';
import { ROOM_MEDIA_PLAYER_VI } from './mediaPlayer';
import { ROOM_STAGE_SOURCES_VI } from './stageSources';
import { ROOM_MATERIALS_DRAWER_VI } from './materialsDrawer';
import { ROOM_PAGE_ASSIGN_VI } from './pageAssign';
import { ROOM_CLASS_WORKS_VI } from './classWorks';
import { ROOM_STUDENT_WORK_VI } from './studentWork';
import { ROOM_BOARD_CONTROLS_VI } from './boardControls';
import { ROOM_BOARD_TOOLS_VI } from './boardTools';
import { ROOM_BOARD_STUDENT_VI } from './boardStudent';
import { ROOM_QUIZ_EDITOR_VI } from './quizEditor';
import { ROOM_QUIZ_RUN_VI } from './quizRun';
import { ROOM_QUIZ_STUDENT_VI } from './quizStudent';
import { ROOM_GROUP_SETS_VI } from './groupSets';
import { ROOM_GROUP_VISITS_VI } from './groupVisits';
import { ROOM_GROUPS_PANEL_VI } from './groupsPanel';
import { ROOM_ACTIVITIES_VI } from './activities';
import { ROOM_CHAT_VI } from './chat';
import { ROOM_GROUPS_ROOM_VI } from './groupsRoom';
import { ROOM_FORMULA_COLUMNS_VI } from './formulaColumns';
import { ROOM_FORMULA_EDITOR_VI } from './formulaEditor';
import { ROOM_FORMULA_PACKS_VI } from './formulaPacks';
import { ROOM_MATERIALS_LIBRARY_VI } from './materialsLibrary';
import { ROOM_GROUP_ROOM_STUDENT_VI } from './groupRoomStudent';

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
  ...ROOM_MEDIA_PLAYER_VI,
  ...ROOM_STAGE_SOURCES_VI,
  ...ROOM_MATERIALS_DRAWER_VI,
  ...ROOM_PAGE_ASSIGN_VI,
  ...ROOM_CLASS_WORKS_VI,
  ...ROOM_STUDENT_WORK_VI,
  ...ROOM_BOARD_CONTROLS_VI,
  ...ROOM_BOARD_TOOLS_VI,
  ...ROOM_BOARD_STUDENT_VI,
  ...ROOM_QUIZ_EDITOR_VI,
  ...ROOM_QUIZ_RUN_VI,
  ...ROOM_QUIZ_STUDENT_VI,
  ...ROOM_GROUP_SETS_VI,
  ...ROOM_GROUP_VISITS_VI,
  ...ROOM_GROUPS_PANEL_VI,
  ...ROOM_ACTIVITIES_VI,
  ...ROOM_CHAT_VI,
  ...ROOM_GROUPS_ROOM_VI,
  ...ROOM_FORMULA_COLUMNS_VI,
  ...ROOM_FORMULA_EDITOR_VI,
  ...ROOM_FORMULA_PACKS_VI,
  ...ROOM_MATERIALS_LIBRARY_VI,
  ...ROOM_GROUP_ROOM_STUDENT_VI,
} as const satisfies KitTable;

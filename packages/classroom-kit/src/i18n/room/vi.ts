import type { KitTable } from '../tableShape';
import { ROOM_ACTIVITIES_VI } from './activities';
import { ROOM_ADD_IMAGE_VI } from './addImage';
import { ROOM_BOARD_CONTROLS_VI } from './boardControls';
import { ROOM_BOARD_ENGINE_VI } from './boardEngine';
import { ROOM_BOARD_PREP_VI } from './boardPrep';
import { ROOM_BOARD_STUDENT_VI } from './boardStudent';
import { ROOM_BOARD_STYLE_VI } from './boardStyle';
import { ROOM_BOARD_SYNC_VI } from './boardSync';
import { ROOM_BOARD_TOOLS_VI } from './boardTools';
import { ROOM_CHAT_VI } from './chat';
import { ROOM_CLASS_CONTROL_VI } from './classControl';
import { ROOM_CLASS_WORKS_VI } from './classWorks';
import { ROOM_DEVICE_CHECK_VI } from './deviceCheck';
import { ROOM_FORMULA_COLUMNS_VI } from './formulaColumns';
import { ROOM_FORMULA_EDITOR_VI } from './formulaEditor';
import { ROOM_FORMULA_PACKS_VI } from './formulaPacks';
import { ROOM_GROUP_ROOM_STUDENT_VI } from './groupRoomStudent';
import { ROOM_GROUP_SETS_VI } from './groupSets';
import { ROOM_GROUPS_PANEL_VI } from './groupsPanel';
import { ROOM_GROUPS_ROOM_VI } from './groupsRoom';
import { ROOM_GROUP_VISITS_VI } from './groupVisits';
import { ROOM_HANDS_VI } from './handsAndSpeaking';
import { ROOM_JOIN_VI } from './join';
import { ROOM_LEAVE_END_VI } from './leaveAndEnd';
import { ROOM_LOBBY_ROSTER_VI } from './lobbyAndRoster';
import { ROOM_MATERIALS_DRAWER_VI } from './materialsDrawer';
import { ROOM_MATERIALS_LIBRARY_VI } from './materialsLibrary';
import { ROOM_MEDIA_PLAYER_VI } from './mediaPlayer';
import { ROOM_PAGE_ASSIGN_VI } from './pageAssign';
import { ROOM_QUIZ_DECK_VI } from './quizDeck';
import { ROOM_QUIZ_EDITOR_VI } from './quizEditor';
import { ROOM_QUIZ_RUN_VI } from './quizRun';
import { ROOM_QUIZ_STUDENT_VI } from './quizStudent';
import { ROOM_COMMANDS_VI } from './roomCommands';
import { ROOM_SHARED_VI } from './roomShared';
import { ROOM_TOOLS_VI } from './roomTools';
import { ROOM_SAVED_WORK_VI } from './savedWork';
import { ROOM_SCREEN_SHARE_VI } from './screenShare';
import { ROOM_STAGE_VI } from './stageAndFocus';
import { ROOM_STAGE_SOURCES_VI } from './stageSources';
import { ROOM_STARS_VI } from './stars';
import { ROOM_STUDENT_GROUP_WORK_VI } from './studentGroupWork';
import { ROOM_STUDENT_WORK_VI } from './studentWork';

/**
 * The live room's texts in Vietnamese: the room, the board, quizzes in the room, chat, groups,
 * activities, sharing and the device check. Flat lowerCamelCase keys named by their group's leading
 * word (`act…`, `b…`, `chat…`, `quiz…`); a group's keys are written as the screens that show them
 * are built, each group in its own file spread in here, with the English table kept to the same
 * keys.
 */
export const ROOM_VI = {
  ...ROOM_ACTIVITIES_VI,
  ...ROOM_ADD_IMAGE_VI,
  ...ROOM_BOARD_CONTROLS_VI,
  ...ROOM_BOARD_ENGINE_VI,
  ...ROOM_BOARD_PREP_VI,
  ...ROOM_BOARD_STUDENT_VI,
  ...ROOM_BOARD_STYLE_VI,
  ...ROOM_BOARD_SYNC_VI,
  ...ROOM_BOARD_TOOLS_VI,
  ...ROOM_CHAT_VI,
  ...ROOM_CLASS_CONTROL_VI,
  ...ROOM_CLASS_WORKS_VI,
  ...ROOM_DEVICE_CHECK_VI,
  ...ROOM_FORMULA_COLUMNS_VI,
  ...ROOM_FORMULA_EDITOR_VI,
  ...ROOM_FORMULA_PACKS_VI,
  ...ROOM_GROUP_ROOM_STUDENT_VI,
  ...ROOM_GROUP_SETS_VI,
  ...ROOM_GROUPS_PANEL_VI,
  ...ROOM_GROUPS_ROOM_VI,
  ...ROOM_GROUP_VISITS_VI,
  ...ROOM_HANDS_VI,
  ...ROOM_JOIN_VI,
  ...ROOM_LEAVE_END_VI,
  ...ROOM_LOBBY_ROSTER_VI,
  ...ROOM_MATERIALS_DRAWER_VI,
  ...ROOM_MATERIALS_LIBRARY_VI,
  ...ROOM_MEDIA_PLAYER_VI,
  ...ROOM_PAGE_ASSIGN_VI,
  ...ROOM_QUIZ_DECK_VI,
  ...ROOM_QUIZ_EDITOR_VI,
  ...ROOM_QUIZ_RUN_VI,
  ...ROOM_QUIZ_STUDENT_VI,
  ...ROOM_COMMANDS_VI,
  ...ROOM_SHARED_VI,
  ...ROOM_TOOLS_VI,
  ...ROOM_SAVED_WORK_VI,
  ...ROOM_SCREEN_SHARE_VI,
  ...ROOM_STAGE_VI,
  ...ROOM_STAGE_SOURCES_VI,
  ...ROOM_STARS_VI,
  ...ROOM_STUDENT_GROUP_WORK_VI,
  ...ROOM_STUDENT_WORK_VI,
} as const satisfies KitTable;

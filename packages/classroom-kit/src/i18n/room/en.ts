import type { SameKeysAs } from '../tableShape';
import { ROOM_ACTIVITIES_EN } from './activities';
import { ROOM_ADD_IMAGE_EN } from './addImage';
import { ROOM_BOARD_CONTROLS_EN } from './boardControls';
import { ROOM_BOARD_ENGINE_EN } from './boardEngine';
import { ROOM_BOARD_PREP_EN } from './boardPrep';
import { ROOM_BOARD_STUDENT_EN } from './boardStudent';
import { ROOM_BOARD_STYLE_EN } from './boardStyle';
import { ROOM_BOARD_SYNC_EN } from './boardSync';
import { ROOM_BOARD_TOOLS_EN } from './boardTools';
import { ROOM_CHAT_EN } from './chat';
import { ROOM_CLASS_CONTROL_EN } from './classControl';
import { ROOM_CLASS_WORKS_EN } from './classWorks';
import { ROOM_DEVICE_CHECK_EN } from './deviceCheck';
import { ROOM_FORMULA_COLUMNS_EN } from './formulaColumns';
import { ROOM_FORMULA_EDITOR_EN } from './formulaEditor';
import { ROOM_FORMULA_PACKS_EN } from './formulaPacks';
import { ROOM_GROUP_ROOM_STUDENT_EN } from './groupRoomStudent';
import { ROOM_GROUP_SETS_EN } from './groupSets';
import { ROOM_GROUPS_PANEL_EN } from './groupsPanel';
import { ROOM_GROUPS_ROOM_EN } from './groupsRoom';
import { ROOM_GROUP_VISITS_EN } from './groupVisits';
import { ROOM_HANDS_EN } from './handsAndSpeaking';
import { ROOM_JOIN_EN } from './join';
import { ROOM_LEAVE_END_EN } from './leaveAndEnd';
import { ROOM_LOBBY_ROSTER_EN } from './lobbyAndRoster';
import { ROOM_MATERIALS_DRAWER_EN } from './materialsDrawer';
import { ROOM_MATERIALS_LIBRARY_EN } from './materialsLibrary';
import { ROOM_MEDIA_PLAYER_EN } from './mediaPlayer';
import { ROOM_PAGE_ASSIGN_EN } from './pageAssign';
import { ROOM_QUIZ_DECK_EN } from './quizDeck';
import { ROOM_QUIZ_EDITOR_EN } from './quizEditor';
import { ROOM_QUIZ_RUN_EN } from './quizRun';
import { ROOM_QUIZ_STUDENT_EN } from './quizStudent';
import { ROOM_COMMANDS_EN } from './roomCommands';
import { ROOM_SHARED_EN } from './roomShared';
import { ROOM_TOOLS_EN } from './roomTools';
import { ROOM_SAVED_WORK_EN } from './savedWork';
import { ROOM_SCREEN_SHARE_EN } from './screenShare';
import { ROOM_STAGE_EN } from './stageAndFocus';
import { ROOM_STAGE_SOURCES_EN } from './stageSources';
import { ROOM_STARS_EN } from './stars';
import { ROOM_STUDENT_GROUP_WORK_EN } from './studentGroupWork';
import { ROOM_STUDENT_WORK_EN } from './studentWork';
import type { ROOM_VI } from './vi';

/** The live room's texts in English: exactly the keys of the Vietnamese table. */
export const ROOM_EN: SameKeysAs<typeof ROOM_VI> = {
  ...ROOM_ACTIVITIES_EN,
  ...ROOM_ADD_IMAGE_EN,
  ...ROOM_BOARD_CONTROLS_EN,
  ...ROOM_BOARD_ENGINE_EN,
  ...ROOM_BOARD_PREP_EN,
  ...ROOM_BOARD_STUDENT_EN,
  ...ROOM_BOARD_STYLE_EN,
  ...ROOM_BOARD_SYNC_EN,
  ...ROOM_BOARD_TOOLS_EN,
  ...ROOM_CHAT_EN,
  ...ROOM_CLASS_CONTROL_EN,
  ...ROOM_CLASS_WORKS_EN,
  ...ROOM_DEVICE_CHECK_EN,
  ...ROOM_FORMULA_COLUMNS_EN,
  ...ROOM_FORMULA_EDITOR_EN,
  ...ROOM_FORMULA_PACKS_EN,
  ...ROOM_GROUP_ROOM_STUDENT_EN,
  ...ROOM_GROUP_SETS_EN,
  ...ROOM_GROUPS_PANEL_EN,
  ...ROOM_GROUPS_ROOM_EN,
  ...ROOM_GROUP_VISITS_EN,
  ...ROOM_HANDS_EN,
  ...ROOM_JOIN_EN,
  ...ROOM_LEAVE_END_EN,
  ...ROOM_LOBBY_ROSTER_EN,
  ...ROOM_MATERIALS_DRAWER_EN,
  ...ROOM_MATERIALS_LIBRARY_EN,
  ...ROOM_MEDIA_PLAYER_EN,
  ...ROOM_PAGE_ASSIGN_EN,
  ...ROOM_QUIZ_DECK_EN,
  ...ROOM_QUIZ_EDITOR_EN,
  ...ROOM_QUIZ_RUN_EN,
  ...ROOM_QUIZ_STUDENT_EN,
  ...ROOM_COMMANDS_EN,
  ...ROOM_SHARED_EN,
  ...ROOM_TOOLS_EN,
  ...ROOM_SAVED_WORK_EN,
  ...ROOM_SCREEN_SHARE_EN,
  ...ROOM_STAGE_EN,
  ...ROOM_STAGE_SOURCES_EN,
  ...ROOM_STARS_EN,
  ...ROOM_STUDENT_GROUP_WORK_EN,
  ...ROOM_STUDENT_WORK_EN,
};

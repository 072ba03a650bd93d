export { ConfirmDialog, type ConfirmAlt, type ConfirmDialogProps } from './ConfirmDialog';
export { Switch, type SwitchProps } from './Switch';
export { FloatMenu, type FloatMenuProps } from './FloatMenu';
export { FloatingNotice, NoticeBody, NoticeSlot, type NoticeSlotProps } from './Notice';
export { ClassSky, type ClassSkyProps } from './ClassSky';
export * from './classSky';
export {
  DRAWER_REACH,
  NOTE_GAP,
  NOTE_MIN,
  WHEEL_LOCK_MS,
  WHEEL_STEP_PX,
  WheelSteps,
  dropBox,
  fitsInBar,
  menuKeys,
  placeBeside,
  placeNear,
  placeTooltip,
  slotMaxWidth,
  wallAxis,
  wallColWidth,
  wallCols,
  wallRowHeight,
  wallRows,
  type DropBox,
  type Point as ScreenPoint,
  type Rect as ScreenRect,
  type Size as ScreenSize,
  type WallAxis,
} from './layout';
export { focusablesIn, trapTab, useFocusRescue, useReturnFocus } from './focus';
export { iconTipName, useIconTooltips } from './iconTooltips';
export { useWallSnap } from './useWallSnap';

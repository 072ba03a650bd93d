export { ConfirmDialog, type ConfirmAlt, type ConfirmDialogProps } from './ConfirmDialog';
export { Switch, type SwitchProps } from './Switch';
export { focusablesIn, trapTab, useFocusRescue, useReturnFocus } from './focus';

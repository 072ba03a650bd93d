// The board's input layer: listeners, the gesture machine, shortcuts and the pure input rules.
export { attachBoardInput, editable, type AttachOptions } from './attach';
export { boardHotkey, type HotkeyEngine, type HotkeyOptions } from './hotkeys';
export { InputMachine, type MachineOptions } from './machine';
export { attachSurfaceInput, type InputSurface, type SurfaceInputOptions } from './surfaceInput';
export * from './rules';
export type { InputCallbacks, InputEngine, PointerKind, PointerSample, RawTrace } from './types';
export { inkDiagnostics, installInkDiagnostics, type InkDiagnostics } from './inkDiagnostics';

// The shape of a gesture state. The machine holds exactly one; a state runs the drag of one
// pointer until its release, then the machine is idle again.
import type { InputMachine } from '../machine';
import type { PointerSample } from '../types';

export type GestureKind = 'idle' | 'drawing' | 'erasing' | 'panning' | 'pinching' | 'laser' | 'selecting';

export interface GestureState {
  readonly kind: GestureKind;
  /** The pointer whose drag this is (-1 when idle). */
  readonly pointerId: number;
  readonly finger: boolean;
  readonly startedAt: number;
  /** A move of the drag's own pointer. */
  move(m: InputMachine, s: PointerSample): void;
  /** The drag's pointer was released, cancelled or lost. */
  end(m: InputMachine, cancelled: boolean): void;
}

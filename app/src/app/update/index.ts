export {
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  UPDATE_HIDDEN,
  UPDATE_LATER_KEY,
  createUpdateStore,
  isUpdateHoldPath,
  updatePercent,
  type UpdateState,
  type UpdateStore,
  type UpdateView,
} from './updateStore';
export { pageUpdateStore, useUpdate } from './useUpdate';

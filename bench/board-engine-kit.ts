// What the board engine benchmarks load in one bundle: the model, the sync client, the engine and
// the wire codecs, so every part shares one copy of the model.
export * from '../packages/classroom-kit/src/board/model/index';
export { BoardEngine } from '../packages/classroom-kit/src/board/engine/index';
export { BoardSync } from '../packages/classroom-kit/src/board/sync/index';
export { MemoryQueue } from '../packages/classroom-kit/src/board/queue/index';
export {
  GetOpsResponseSchema,
  PageSnapshotSchema,
  decodeOpsBody,
  decodePageSnapshot,
} from '../packages/classroom-kit/src/board/wire/index';
export { create, toBinary } from '@bufbuild/protobuf';

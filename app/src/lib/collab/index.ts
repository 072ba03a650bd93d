/** The board's connection wiring for this application: endpoints, headers, GraphQL board, images. */
export { COLLAB_HTTP, COLLAB_URL, collabProtocols, collabUrlOf } from '../shell';
export {
  collabOpsUrl,
  collabReads,
  collabSnapshotUrl,
  fetchCollabBytes,
  pageCollabHttp,
  type CollabHttpDeps,
} from './collabHttp';
export { boardInitOf, boardOptionsOf, isoMs, permOfBoard, stageOfBoard } from './boardInit';
export {
  createBoardSync,
  createFlushSync,
  pageCollabDeps,
  workViewer,
  type CollabDeps,
  type WorkView,
} from './createBoardSync';
export { assetUrlResolver, imageUploader, parsePutHeaders, type PutFetch, type UploadedImage } from './imageUpload';
export { stageBackend, stageTabOf } from './stageBackend';

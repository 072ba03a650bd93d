export * from './rules';
export * from './stageController';

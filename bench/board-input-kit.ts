// What the pen-to-peer benchmark loads in one bundle: the school server runner, Chromium and the
// two board clients of the input tests (installed packages stay outside the bundle).
export { startSchoolServer } from '../e2e/support/schoolServer';
export { launchChromium } from '../e2e/support/browser';
export { LOOPBACK_PAGE_ARGS, openClient, pointer } from '../e2e/input/boardClients';

export { chatLinkOpener, setChatLinkOpener, type ChatLinkOpener } from './chat/linkOpener';

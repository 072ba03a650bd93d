import { createContext, useContext, useLayoutEffect, type ReactNode } from 'react';
import { claimDocumentLang } from './documentLang';
import { lngOf, type KitLng, type RoomLanguage } from './languages';

const RoomLngContext = createContext<KitLng>('vi');
/** How many providers enclose this point. */
const ProviderDepthContext = createContext(0);

interface LanguageProps {
  /** The subject's language; anything but `EN` is Vietnamese. */
  readonly language: RoomLanguage | string | null | undefined;
  readonly children?: ReactNode;
}

/**
 * Wraps a kit screen (the room, the review) in its subject's language. While it is shown the
 * document's `lang` is that language (screen readers read in the right voice, the window title
 * follows); when it closes the previous value comes back. Nested providers: the innermost wins.
 */
export function RoomLanguageProvider({ language, children }: LanguageProps) {
  const lng = lngOf(language);
  const depth = useContext(ProviderDepthContext) + 1;
  useLayoutEffect(() => claimDocumentLang(depth, lng), [depth, lng]);
  return (
    <ProviderDepthContext.Provider value={depth}>
      <RoomLngContext.Provider value={lng}>{children}</RoomLngContext.Provider>
    </ProviderDepthContext.Provider>
  );
}

/**
 * One area in another language (the quiz preview's pane that shows what students see), leaving
 * the document's `lang` alone; the area marks its own element with `useRoomLanguage()`.
 */
export function RoomLanguageScope({ language, children }: LanguageProps) {
  return <RoomLngContext.Provider value={lngOf(language)}>{children}</RoomLngContext.Provider>;
}

/** The table language of the enclosing provider or scope (Vietnamese outside any). */
export function useRoomLanguage(): KitLng {
  return useContext(RoomLngContext);
}

import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { lngOf } from './languages';
import { RoomLanguageProvider, RoomLanguageScope, useRoomLanguage } from './RoomLanguage';

const root = document.documentElement;

function Lng() {
  return <span data-testid="lng">{useRoomLanguage()}</span>;
}

afterEach(() => {
  cleanup();
  root.setAttribute('lang', 'vi');
});

describe('lngOf', () => {
  it.each([
    ['EN', 'en'],
    ['VI', 'vi'],
    ['FR', 'vi'],
    ['en', 'vi'],
    [null, 'vi'],
    [undefined, 'vi'],
  ])('%s → %s', (language, lng) => {
    expect(lngOf(language)).toBe(lng);
  });
});

describe("the document's lang", () => {
  it('is the subject language while the provider is shown and comes back after', () => {
    const view = render(
      <RoomLanguageProvider language="EN">
        <Lng />
      </RoomLanguageProvider>,
    );
    expect(root.lang).toBe('en');
    expect(screen.getByTestId('lng').textContent).toBe('en');
    view.unmount();
    expect(root.lang).toBe('vi');
  });

  it('is removed again when there was none before', () => {
    root.removeAttribute('lang');
    const view = render(<RoomLanguageProvider language="EN" />);
    expect(root.getAttribute('lang')).toBe('en');
    view.unmount();
    expect(root.hasAttribute('lang')).toBe(false);
  });

  it('follows a language change and still restores the first value', () => {
    const view = render(<RoomLanguageProvider language="VI" />);
    expect(root.lang).toBe('vi');
    view.rerender(<RoomLanguageProvider language="EN" />);
    expect(root.lang).toBe('en');
    view.unmount();
    expect(root.lang).toBe('vi');
  });

  it('steps back through nested providers', () => {
    function Nested(props: { inner: boolean }) {
      return (
        <RoomLanguageProvider language="EN">{props.inner && <RoomLanguageProvider language="VI" />}</RoomLanguageProvider>
      );
    }
    root.setAttribute('lang', 'fr');
    const view = render(<Nested inner />);
    expect(root.lang).toBe('vi');
    view.rerender(<Nested inner={false} />);
    expect(root.lang).toBe('en');
    view.unmount();
    expect(root.lang).toBe('fr');
  });

  it('is left alone by a scope, which still sets the language inside it', () => {
    render(
      <RoomLanguageProvider language="VI">
        <RoomLanguageScope language="EN">
          <Lng />
        </RoomLanguageScope>
      </RoomLanguageProvider>,
    );
    expect(root.lang).toBe('vi');
    expect(screen.getByTestId('lng').textContent).toBe('en');
  });
});

import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { VIEWER, meAnswer } from '../testing/fakeSchoolServer';
import { day, myDayAnswer } from '../testing/lessons';
import { renderApp } from '../testing/renderApp';

afterEach(cleanup);

describe('signing out from the header', () => {
  it('signs out once, drops the token, the join link and the cache, and goes to sign-in', async () => {
    const app = renderApp('/', {
      token: 'tok-1',
      handlers: {
        ClassroomMe: () => meAnswer(VIEWER),
        ClassroomMyDay: () => myDayAnswer(day('2026-12-14', [])),
        ClassroomLogout: () => ({ data: { logout: true } }),
      },
    });
    await screen.findByTestId('my-day');
    // This tab had entered a class through a join link.
    act(() => app.joinLink.enter({ sessionId: 's-1', subjectId: 'toan-4a', target: null as never }));
    expect(app.session.get('norvanta.edu.joinLink')).toContain('s-1');

    const button = screen.getByTestId('logout-button');
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(app.path()).toBe('/dang-nhap'));
    expect(app.server.sentOf('ClassroomLogout')).toHaveLength(1);
    expect(app.tokens).toEqual([null]);
    expect(app.joinLink.isLinkSession('s-1')).toBe(false);
    expect(app.session.get('norvanta.edu.joinLink') ?? '').not.toContain('s-1');
  });
});

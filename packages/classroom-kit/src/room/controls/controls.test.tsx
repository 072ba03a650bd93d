import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FloatMenu } from './FloatMenu';
import { trapTab } from './focus';
import { iconTipName, useIconTooltips } from './iconTooltips';

afterEach(cleanup);

function Menu({ onClose }: { onClose: () => void }) {
  const [anchor, setAnchor] = useState<HTMLButtonElement | null>(null);
  return (
    <div>
      <button ref={setAnchor}>Thêm</button>
      <button data-testid="outside">Khác</button>
      {anchor && (
        <FloatMenu anchor={anchor} onClose={onClose}>
          <button role="menuitem">Một</button>
          <button role="menuitem">Hai</button>
          <button role="menuitem">Ba</button>
        </FloatMenu>
      )}
    </div>
  );
}

describe('floating menu', () => {
  it('focuses the first item, moves with the arrows, Home and End, and closes on Escape back to the anchor', () => {
    const onClose = vi.fn();
    render(<Menu onClose={onClose} />);
    const [one, two, three] = screen.getAllByRole('menuitem');
    expect(document.activeElement).toBe(one);
    const menu = screen.getByRole('menu');
    fireEvent.keyDown(menu, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(three);
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(one);
    fireEvent.keyDown(menu, { key: 'End' });
    expect(document.activeElement).toBe(three);
    fireEvent.keyDown(menu, { key: 'Home' });
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(two);
    fireEvent.keyDown(menu, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement?.textContent).toBe('Thêm');
  });

  it('closes on a press outside it and its anchor, and on a resize, not on a press inside', () => {
    const onClose = vi.fn();
    render(<Menu onClose={onClose} />);
    fireEvent.pointerDown(screen.getAllByRole('menuitem')[1]!);
    fireEvent.pointerDown(screen.getByText('Thêm'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByTestId('outside'));
    window.dispatchEvent(new Event('resize'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('Tab trap', () => {
  it('wraps at both ends, enters from outside or the heading, and swallows Tab with nothing focusable', () => {
    render(
      <div>
        <button>ngoài</button>
        <section data-testid="box">
          <h2 tabIndex={-1}>Nhóm</h2>
          <button>a</button>
          <input type="hidden" />
          <button disabled>x</button>
          <div hidden>
            <button>ẩn</button>
          </div>
          <a href="#b">b</a>
        </section>
        <section data-testid="empty">
          <p>trống</p>
        </section>
      </div>,
    );
    const box = screen.getByTestId('box');
    const press = (shiftKey = false) => {
      const e = { key: 'Tab', shiftKey, preventDefault: vi.fn() };
      trapTab(e, box);
      return e.preventDefault.mock.calls.length > 0;
    };
    screen.getByText('ngoài').focus();
    expect(press()).toBe(true);
    expect(document.activeElement?.textContent).toBe('a');
    expect(press(true)).toBe(true);
    expect(document.activeElement?.textContent).toBe('b');
    expect(press()).toBe(true);
    expect(document.activeElement?.textContent).toBe('a');
    expect(press()).toBe(false); // the browser moves a → b itself
    screen.getByText('Nhóm').focus();
    press(true);
    expect(document.activeElement?.textContent).toBe('b');
    const e = { key: 'Tab', shiftKey: false, preventDefault: vi.fn() };
    trapTab(e, screen.getByTestId('empty'));
    expect(e.preventDefault).toHaveBeenCalled();
  });
});

function Tips() {
  useIconTooltips();
  return (
    <div>
      <button aria-label="Mời Lan nói" data-testid="mic">
        <svg aria-hidden="true" />
      </button>
      <button title="Bảng" data-testid="titled">
        <span aria-hidden="true">▦</span>
      </button>
      <button data-testid="text">Rời lớp</button>
      <button aria-label="Một câu rất dài mô tả nút này" data-no-tip data-testid="long">
        <svg />
      </button>
    </div>
  );
}

describe('icon tooltips', () => {
  it('names only icon buttons: aria label, screen-reader text, then title', () => {
    const host = document.createElement('div');
    host.innerHTML = `<button id="a" aria-label="Mic"><svg></svg><span data-count>3</span></button>
      <button id="b"><span class="sr-only">Camera</span><i aria-hidden="true">c</i></button>
      <button id="c" title="Bảng"></button><button id="d">Rời</button><div data-tip><button id="e" title="x"></button></div>`;
    const name = (id: string) => iconTipName(host.querySelector(`#${id}`)!);
    expect(['a', 'b', 'c', 'd', 'e'].map(name)).toEqual(['Mic', 'Camera', 'Bảng', null, null]);
  });

  it('shows on hover, takes the title off meanwhile, follows a name change and hides on a press', async () => {
    render(<Tips />);
    const tip = () => document.querySelector<HTMLElement>('[role="tooltip"]')!;
    fireEvent.pointerOver(screen.getByTestId('titled'), { pointerType: 'mouse' });
    expect(tip().hidden).toBe(false);
    expect(tip().textContent).toBe('Bảng');
    expect(screen.getByTestId('titled').hasAttribute('title')).toBe(false);
    expect(screen.getByTestId('titled').getAttribute('aria-label')).toBe('Bảng');
    fireEvent.pointerOver(screen.getByTestId('mic'), { pointerType: 'mouse' });
    expect(screen.getByTestId('titled').getAttribute('title')).toBe('Bảng');
    expect(screen.getByTestId('titled').hasAttribute('aria-label')).toBe(false);
    expect(tip().textContent).toBe('Mời Lan nói');
    await act(async () => {
      screen.getByTestId('mic').setAttribute('aria-label', 'Kết thúc lượt nói của Lan');
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(tip().textContent).toBe('Kết thúc lượt nói của Lan');
    fireEvent.pointerDown(screen.getByTestId('mic'));
    expect(tip().hidden).toBe(true);
    fireEvent.pointerOver(screen.getByTestId('text'), { pointerType: 'mouse' });
    fireEvent.pointerOver(screen.getByTestId('long'), { pointerType: 'mouse' });
    fireEvent.pointerOver(screen.getByTestId('mic'), { pointerType: 'touch' });
    expect(tip().hidden).toBe(true);
  });
});

import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { use_follow_end } from "./follow-end";

// jsdom lays nothing out: a box here is as tall as its style says, each line 20 px, and its
// scroll position is held between 0 and its end as a browser holds it. The size observers are
// called by hand, after a size changed, as a browser calls them.
const LINE_PX = 20;
let observers: { box: Element; call: () => void }[] = [];
const tops = new WeakMap<Element, number>();

class RecordedResizeObserver {
  private readonly watched: Element[] = [];
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(box: Element) {
    this.watched.push(box);
    observers.push({ box, call: () => this.callback([], this as unknown as ResizeObserver) });
  }
  unobserve() {}
  disconnect() {
    observers = observers.filter((entry) => !this.watched.includes(entry.box));
  }
}

const geometry: PropertyDescriptorMap = {
  clientHeight: {
    configurable: true,
    get(this: HTMLElement) {
      return parseFloat(this.style.height) || 0;
    },
  },
  scrollHeight: {
    configurable: true,
    get(this: HTMLElement) {
      return Math.max(this.childElementCount * LINE_PX, this.clientHeight);
    },
  },
  scrollTop: {
    configurable: true,
    get(this: HTMLElement) {
      return tops.get(this) ?? 0;
    },
    set(this: HTMLElement, value: number) {
      tops.set(this, Math.min(Math.max(0, value), this.scrollHeight - this.clientHeight));
    },
  },
};

function Log({ lines, height }: { lines: string[]; height: number }) {
  const box = use_follow_end<HTMLDivElement>([lines]);
  return (
    <div data-testid="log" ref={box} style={{ height }}>
      {lines.map((line, index) => (
        <div key={index}>{line}</div>
      ))}
    </div>
  );
}

const lines = (count: number) => Array.from({ length: count }, (_, index) => `line ${index + 1}`);

/** A log of `count` lines in a box `height` px tall, and what a test does to it. */
function shown_log(count: number, height: number) {
  let shownLines = lines(count);
  const view = render(<Log lines={shownLines} height={height} />);
  const box = view.getByTestId("log");
  return {
    view,
    box,
    /** The window resized the box; the log stayed as it was. */
    resize(newHeight: number) {
      view.rerender(<Log lines={shownLines} height={newHeight} />);
      act(() => observers.filter((entry) => entry.box === box).forEach((entry) => entry.call()));
    },
    add_line() {
      shownLines = lines(shownLines.length + 1);
      view.rerender(<Log lines={shownLines} height={box.clientHeight} />);
    },
    end_in_view: () => box.scrollTop + box.clientHeight >= box.scrollHeight,
    scroll_to(top: number) {
      box.scrollTop = top;
      fireEvent.scroll(box);
    },
  };
}

beforeEach(() => {
  observers = [];
  vi.stubGlobal("ResizeObserver", RecordedResizeObserver);
  Object.defineProperties(HTMLElement.prototype, geometry);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  for (const name of Object.keys(geometry)) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
});

describe("use_follow_end", () => {
  it("scrolls to the end when the log changes, wherever the reader was", () => {
    const { box, add_line, end_in_view, scroll_to } = shown_log(30, 200);
    expect(end_in_view()).toBe(true);
    scroll_to(0);
    add_line();
    expect(end_in_view()).toBe(true);
    expect(box.scrollTop).toBe(31 * LINE_PX - 200);
  });

  it("keeps the end in view when the box gets smaller while the end was in view", () => {
    const { resize, end_in_view } = shown_log(30, 200);
    resize(120);
    expect(end_in_view()).toBe(true);
  });

  it("keeps the end in view when a log that fitted its box no longer does", () => {
    const { box, resize, end_in_view } = shown_log(8, 200);
    expect(box.scrollTop).toBe(0);
    resize(100);
    expect(end_in_view()).toBe(true);
    expect(box.scrollTop).toBe(60);
  });

  it("leaves a reader who scrolled up where they are when the box changes size", () => {
    const { box, resize, scroll_to } = shown_log(30, 200);
    scroll_to(100);
    resize(120);
    expect(box.scrollTop).toBe(100);
    // Back at the end, it follows again.
    scroll_to(10_000);
    resize(100);
    expect(box.scrollTop).toBe(30 * LINE_PX - 100);
  });

  it("stops watching the box once it is gone", () => {
    const { view } = shown_log(30, 200);
    expect(observers).toHaveLength(1);
    view.unmount();
    expect(observers).toHaveLength(0);
  });
});

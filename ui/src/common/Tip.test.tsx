import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import ts from "typescript";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { Tip } from "./Tip";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rest = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const tip = () => screen.queryByRole("tooltip");

// A dialog whose corner ✕ closes it, as the add-instance wizard's does.
function Page() {
  const [open, setOpen] = useState(true);
  return open ? (
    <Dialog title="Add New Brox" ignoreEscape buttons={[]}>
      <Tip text="Close">
        <button type="button" aria-label="Close" onClick={() => setOpen(false)}>
          ✕
        </button>
      </Tip>
    </Dialog>
  ) : (
    <p>list</p>
  );
}

describe("Tip", () => {
  it("shows its hint once the pointer has rested on the element, and hides it on leaving, a press or a key", () => {
    render(
      <Tip text="Toggle key visibility">
        <button type="button">◉</button>
      </Tip>,
    );
    const button = screen.getByText("◉");
    expect(button.dataset.tip).toBe("Toggle key visibility");
    for (const end of [() => fireEvent.pointerLeave(button), () => fireEvent.pointerDown(document.body), () => fireEvent.keyDown(document.body, { key: "a" })]) {
      fireEvent.pointerEnter(button);
      rest(499);
      expect(tip()).toBeNull();
      rest(1);
      expect(tip()!.textContent).toBe("Toggle key visibility");
      expect(button.getAttribute("aria-describedby")).toBe(tip()!.id);
      act(end);
      expect(tip()).toBeNull();
    }
  });

  it.each([
    ["shown", 500],
    ["still waiting", 200],
  ])("leaves nothing behind when its element closes the dialog it is in, its hint %s", (_, restMs) => {
    render(<Page />);
    const close = screen.getByLabelText("Close");
    fireEvent.pointerEnter(close);
    rest(restMs);
    fireEvent.click(close);
    rest(1_000);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(tip()).toBeNull();
    expect(document.body.textContent).toBe("list");
  });
});

// The web view holds a native `title` tooltip until the pointer moves, past the element's own end.
const views = import.meta.glob<string>(["../**/*.tsx", "!../**/*.test.tsx"], { query: "?raw", import: "default", eager: true });

describe("the interface's elements", () => {
  it("carry their hints as tips, never as a native title", () => {
    const titled: string[] = [];
    for (const [file, text] of Object.entries(views)) {
      const visit = (node: ts.Node) => {
        if ((ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) && /^[a-z]/.test(node.tagName.getText())) {
          for (const attribute of node.attributes.properties) {
            if (ts.isJsxAttribute(attribute) && attribute.name.getText() === "title") titled.push(`${file}: <${node.tagName.getText()}>`);
          }
        }
        ts.forEachChild(node, visit);
      };
      visit(ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX));
    }
    expect(Object.keys(views).length).toBeGreaterThan(50);
    expect(titled).toEqual([]);
  });
});

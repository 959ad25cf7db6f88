import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog, type DialogButton } from "./Dialog";

afterEach(cleanup);

interface Setup {
  destructive?: boolean;
  ignoreEscape?: boolean;
  closeDisabled?: boolean;
  field?: "input" | "textarea" | "none";
}

function setup({ destructive, ignoreEscape, closeDisabled, field = "input" }: Setup = {}) {
  const pressed = { close: vi.fn(), primary: vi.fn() };
  function Page() {
    const [open, setOpen] = useState(false);
    const buttons: DialogButton[] = [
      {
        label: "Cancel",
        role: "close",
        disabled: closeDisabled,
        onPress: () => {
          pressed.close();
          setOpen(false);
        },
      },
      { label: destructive ? "Delete" : "Save", role: destructive ? "danger" : "primary", onPress: pressed.primary },
    ];
    return (
      <div>
        <button onClick={() => setOpen(true)}>Open</button>
        {open && (
          <Dialog title="Rename" buttons={buttons} destructive={destructive} ignoreEscape={ignoreEscape}>
            {field === "input" && <input aria-label="Name" />}
            {field === "textarea" && <textarea aria-label="Notes" />}
          </Dialog>
        )}
      </div>
    );
  }
  render(<Page />);
  const opener = screen.getByText("Open");
  opener.focus();
  fireEvent.click(opener);
  return { pressed, opener, dialog: screen.getByRole("dialog") };
}

const key = (target: Element, name: string, shift = false) => fireEvent.keyDown(target, { key: name, shiftKey: shift });

describe("Dialog", () => {
  it("is a modal dialog named by its title that takes the focus and gives it back", () => {
    const { dialog, opener } = setup();
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("dialog", { name: "Rename" })).toBe(dialog);
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
    key(document.activeElement!, "Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab inside, both ways", () => {
    setup();
    const [field, cancel, save] = [screen.getByLabelText("Name"), screen.getByText("Cancel"), screen.getByText("Save")];
    save.focus();
    key(save, "Tab");
    expect(document.activeElement).toBe(field);
    key(field, "Tab", true);
    expect(document.activeElement).toBe(save);
    cancel.focus();
    key(cancel, "Tab");
    expect(document.activeElement).toBe(cancel); // not the last: the browser moves on by itself
  });

  it.each<[string, Setup, string, { close: number; primary: number }]>([
    ["Escape presses the close button", {}, "Escape", { close: 1, primary: 0 }],
    ["Escape presses no disabled close button", { closeDisabled: true }, "Escape", { close: 0, primary: 0 }],
    ["Escape does nothing where it is ignored", { ignoreEscape: true }, "Escape", { close: 0, primary: 0 }],
    ["Enter in a single-line field presses the primary button", {}, "Enter", { close: 0, primary: 1 }],
    ["Enter in a text area presses nothing", { field: "textarea" }, "Enter", { close: 0, primary: 0 }],
    ["Enter presses nothing in a destructive confirmation", { destructive: true }, "Enter", { close: 0, primary: 0 }],
    ["Escape never presses a destructive button", { destructive: true }, "Escape", { close: 1, primary: 0 }],
  ])("%s", (_, options, name, expected) => {
    const { pressed } = setup(options);
    const field = screen.queryByLabelText("Name") ?? screen.queryByLabelText("Notes") ?? screen.getByRole("dialog");
    key(field, name);
    expect(pressed.close).toHaveBeenCalledTimes(expected.close);
    expect(pressed.primary).toHaveBeenCalledTimes(expected.primary);
  });

  it("opens a destructive confirmation on Cancel and ignores a click beside it", () => {
    const { pressed } = setup({ destructive: true });
    expect(document.activeElement).toBe(screen.getByText("Cancel"));
    fireEvent.click(document.querySelector(".dialog-backdrop")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(pressed.close).not.toHaveBeenCalled();
  });
});

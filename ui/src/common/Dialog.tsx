import { useId, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";

/**
 * What a dialog button does, which decides how the keyboard may press it:
 * - "close" only closes (Cancel, Close, an acknowledging OK): Escape presses it;
 * - "primary" starts or confirms something: Enter in a single-line field presses it;
 * - "danger" deletes or destroys: only a deliberate press reaches it.
 */
export type DialogButtonRole = "close" | "primary" | "danger";

export interface DialogButton {
  label: string;
  role: DialogButtonRole;
  onPress: () => void;
  disabled?: boolean;
  id?: string;
}

export interface DialogProps {
  title: string;
  buttons: readonly DialogButton[];
  children?: ReactNode;
  /** A destructive confirmation: focus starts on the close button and Enter presses nothing. */
  destructive?: boolean;
  /** Escape does nothing (the add-instance wizard). */
  ignoreEscape?: boolean;
  /** Where focus goes back to when the element that opened the dialog is gone. */
  returnFocus?: () => HTMLElement | null;
  id?: string;
  className?: string;
}

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

const SINGLE_LINE_TYPES = new Set(["", "text", "password", "search", "email", "url", "tel", "number"]);

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

// While any dialog is open the page behind it takes no focus and no clicks.
let openDialogs = 0;
function set_page_inert(inert: boolean) {
  const page = document.getElementById("root");
  if (page) page.inert = inert;
}

/**
 * The one modal dialog of the interface. It is labelled by its title, takes the focus and hands
 * it back to the element that had it, keeps Tab inside, and closes only through its own buttons:
 * a click beside it does nothing.
 */
export function Dialog({ title, buttons, children, destructive, ignoreEscape, returnFocus, id, className }: DialogProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const buttonRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useLayoutEffect(() => {
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    openDialogs += 1;
    set_page_inert(true);
    const root = box.current;
    if (root) {
      const closeIndex = buttons.findIndex((button) => button.role === "close" && !button.disabled);
      const start =
        (destructive && closeIndex >= 0 ? buttonRefs.current[closeIndex] : null) ?? focusables(root)[0] ?? root;
      start.focus();
    }
    return () => {
      openDialogs -= 1;
      if (openDialogs === 0) set_page_inert(false);
      const back = opener?.isConnected ? opener : returnFocus?.();
      back?.focus();
    };
    // Focus is taken once, when the dialog opens.
  }, []);

  const press = (button: DialogButton | undefined) => {
    if (button && !button.disabled) button.onPress();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const root = box.current;
    if (!root) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (!ignoreEscape) press(buttons.find((button) => button.role === "close" && !button.disabled));
      return;
    }
    if (event.key === "Tab") {
      const items = focusables(root);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      if (event.shiftKey && (active === first || !root.contains(active))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !root.contains(active))) {
        event.preventDefault();
        first.focus();
      }
      return;
    }
    if (event.key === "Enter" && !destructive) {
      const target = event.target;
      if (target instanceof HTMLInputElement && SINGLE_LINE_TYPES.has(target.type)) {
        const primary = buttons.find((button) => button.role === "primary" && !button.disabled);
        if (primary) {
          event.preventDefault();
          primary.onPress();
        }
      }
    }
  };

  return createPortal(
    <div className="dialog-backdrop">
      <div
        ref={box}
        id={id}
        className={`dialog ${className ?? ""}`.trim()}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="dialog-title">
          {title}
        </h2>
        <div className="dialog-body">{children}</div>
        <div className="dialog-buttons">
          {buttons.map((button, index) => (
            <button
              key={button.id ?? button.label}
              ref={(element) => {
                buttonRefs.current[index] = element;
              }}
              id={button.id}
              type="button"
              className={`button button-${button.role}`}
              disabled={button.disabled}
              onClick={() => press(button)}
            >
              {button.label}
            </button>
          ))}
        </div>
      </div>
    </div>,
    document.body,
  );
}

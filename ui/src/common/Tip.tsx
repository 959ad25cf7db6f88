import {
  cloneElement,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent,
  type ReactElement,
} from "react";
import { createPortal } from "react-dom";
import "./tip.css";

const SHOW_DELAY_MS = 500;
const GAP = 6;
const EDGE = 8;

interface AnchorProps {
  onPointerEnter?: (event: PointerEvent<HTMLElement>) => void;
  onPointerLeave?: (event: PointerEvent<HTMLElement>) => void;
  "aria-describedby"?: string;
  "data-tip"?: string;
}

/**
 * A short hint beside one element while the pointer rests on it: the interface's tooltip.
 *
 * The page draws it instead of leaving it to a `title`: the web view keeps a native tooltip's text
 * until the pointer moves again, so a control that takes itself away (a dialog's ✕, a tag's ×) left
 * its tooltip standing over whatever showed next. This one is part of its element and goes with it.
 */
export function Tip({ text, children }: { text: string; children: ReactElement<AnchorProps> }) {
  const id = useId();
  const [anchor, setAnchor] = useState<DOMRect | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const bubble = useRef<HTMLSpanElement>(null);

  const hide = () => {
    window.clearTimeout(timer.current);
    setAnchor(null);
  };

  useEffect(() => () => window.clearTimeout(timer.current), []);

  useEffect(() => {
    if (!anchor) return;
    // A press, a key or a scroll ends it, as it ends the system's own tooltips.
    const events = ["pointerdown", "keydown", "scroll"] as const;
    for (const name of events) window.addEventListener(name, hide, true);
    return () => {
      for (const name of events) window.removeEventListener(name, hide, true);
    };
  }, [anchor]);

  // Under the element, centred, kept inside the window; above it when there is no room below.
  useLayoutEffect(() => {
    const box = bubble.current;
    if (!anchor || !box) return;
    const { width, height } = box.getBoundingClientRect();
    const left = Math.min(Math.max(anchor.left + anchor.width / 2 - width / 2, EDGE), window.innerWidth - width - EDGE);
    const below = anchor.bottom + GAP;
    const top = below + height > window.innerHeight - EDGE ? anchor.top - GAP - height : below;
    box.style.left = `${Math.max(left, EDGE)}px`;
    box.style.top = `${Math.max(top, EDGE)}px`;
  }, [anchor, text]);

  const own = children.props;
  const element = cloneElement(children, {
    onPointerEnter: (event: PointerEvent<HTMLElement>) => {
      own.onPointerEnter?.(event);
      const target = event.currentTarget;
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setAnchor(target.getBoundingClientRect()), SHOW_DELAY_MS);
    },
    onPointerLeave: (event: PointerEvent<HTMLElement>) => {
      own.onPointerLeave?.(event);
      hide();
    },
    "aria-describedby": anchor ? id : own["aria-describedby"],
    // The hint stays readable on its element while it is not shown.
    "data-tip": text,
  });

  return (
    <>
      {element}
      {anchor &&
        createPortal(
          <span ref={bubble} id={id} role="tooltip" className="tip">
            {text}
          </span>,
          document.body,
        )}
    </>
  );
}

import { useCallback, useLayoutEffect, useRef, type DependencyList, type RefCallback } from "react";

// Scroll positions are fractional under scaling; a box this close to its end shows its last line.
const END_SLACK_PX = 2;

function at_end(box: HTMLElement): boolean {
  return box.scrollHeight - box.clientHeight - box.scrollTop <= END_SLACK_PX;
}

/**
 * A live log's newest line in view: the box (given the returned ref) scrolls to its end whenever
 * one of `changes` differs, and when the box changes size (the window was resized, its lines wrap
 * anew) it stays at its end if its end was in view. A reader who scrolled up stays where they are
 * until the log changes.
 */
export function use_follow_end<T extends HTMLElement>(changes: DependencyList): RefCallback<T> {
  const shown = useRef<T | null>(null);
  // Read when the size has already changed: so it is kept from the last scroll, not measured then.
  const following = useRef(true);

  useLayoutEffect(() => {
    const box = shown.current;
    if (!box) return;
    box.scrollTop = box.scrollHeight;
    following.current = true;
  }, changes);

  return useCallback((box: T | null) => {
    shown.current = box;
    if (!box) return;
    const scrolled = () => {
      following.current = at_end(box);
    };
    const resized = new ResizeObserver(() => {
      if (following.current) box.scrollTop = box.scrollHeight;
    });
    box.addEventListener("scroll", scrolled, { passive: true });
    resized.observe(box);
    return () => {
      box.removeEventListener("scroll", scrolled);
      resized.disconnect();
      shown.current = null;
    };
  }, []);
}

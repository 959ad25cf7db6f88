import { useEffect, useState } from "react";

/** The time now, renewed every `period` ms while the view is shown (for "5m ago" texts). */
export function use_now(period = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), period);
    return () => clearInterval(timer);
  }, [period]);
  return now;
}

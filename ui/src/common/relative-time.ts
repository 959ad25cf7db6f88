import type { UiLanguage } from "../i18n/language";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/**
 * How long ago `at` (Unix ms) was, as the instance list says it: "Just now" under a minute (and
 * for no time or a time in the future), then whole minutes, hours or days. The two languages are
 * fixed pairs rather than messages.
 */
export function relative_time_text(at: number | null | undefined, language: UiLanguage, now = Date.now()): string {
  const zh = language === "zh-CN";
  const elapsed = typeof at === "number" && Number.isFinite(at) ? now - at : 0;
  if (elapsed < MINUTE) return zh ? "刚刚" : "Just now";
  if (elapsed < HOUR) {
    const minutes = Math.max(1, Math.floor(elapsed / MINUTE));
    return zh ? `${minutes} 分钟前` : `${minutes}m ago`;
  }
  if (elapsed < DAY) {
    const hours = Math.floor(elapsed / HOUR);
    return zh ? `${hours} 小时前` : `${hours}h ago`;
  }
  const days = Math.floor(elapsed / DAY);
  return zh ? `${days} 天前` : `${days}d ago`;
}

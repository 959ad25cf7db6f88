import { describe, expect, it } from "vitest";
import { relative_time_text } from "./relative-time";
import { system_word } from "./system-word";

const NOW = 1_767_225_600_000;
const MIN = 60_000;

describe("relative_time_text", () => {
  it.each([
    [undefined, "Just now", "刚刚"],
    [NOW, "Just now", "刚刚"],
    [NOW - 59_999, "Just now", "刚刚"],
    [NOW + 5 * MIN, "Just now", "刚刚"],
    [NOW - MIN, "1m ago", "1 分钟前"],
    [NOW - 59 * MIN - 59_999, "59m ago", "59 分钟前"],
    [NOW - 60 * MIN, "1h ago", "1 小时前"],
    [NOW - 23 * 60 * MIN - 59 * MIN, "23h ago", "23 小时前"],
    [NOW - 24 * 60 * MIN, "1d ago", "1 天前"],
    [NOW - 400 * 24 * 60 * MIN, "400d ago", "400 天前"],
    [Number.NaN, "Just now", "刚刚"],
  ])("%s ago reads %j and %j", (at, english, chinese) => {
    expect(relative_time_text(at, "en-US", NOW)).toBe(english);
    expect(relative_time_text(at, "zh-CN", NOW)).toBe(chinese);
  });
});

describe("system_word", () => {
  it.each([
    ["Windows 11 Pro", "windows"],
    ["Darwin 23.1.0", "macos"],
    ["macOS Sonoma", "macos"],
    ["MacIntel", "macos"],
    ["Win32", "windows"],
    ["Ubuntu 24.04", "linux"],
    ["", "linux"],
  ])("%j is %s", (name, word) => {
    expect(system_word(name)).toBe(word);
  });
});

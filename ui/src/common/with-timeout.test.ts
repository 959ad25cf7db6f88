import { afterEach, describe, expect, it, vi } from "vitest";
import { TimedOut, with_timeout } from "./with-timeout";
import { error_text } from "../bridge";

afterEach(() => vi.useRealTimers());

describe("with_timeout", () => {
  it("answers the call, or fails with the message when the timer wins, ignoring the late answer", async () => {
    vi.useFakeTimers();
    let finish: (value: string) => void = () => undefined;
    const slow = new Promise<string>((resolve) => (finish = resolve));
    const raced = with_timeout(slow, 1000, "Dashboard request timed out.");
    const caught = raced.catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(1000);
    const error = await caught;
    expect(error).toBeInstanceOf(TimedOut);
    expect(error_text(error)).toBe("Dashboard request timed out.");
    finish("late");
    await expect(slow).resolves.toBe("late");

    await expect(with_timeout(Promise.resolve(7), 1000, "x")).resolves.toBe(7);
    await expect(with_timeout(Promise.reject("backend text"), 1000, "x")).rejects.toBe("backend text");
  });
});

/** What `with_timeout` rejects with when the timer wins. */
export class TimedOut {
  constructor(readonly message: string) {}
}

/**
 * The call's answer, or a rejection with `message` (a TimedOut) when it has not answered after
 * `ms` milliseconds. The call itself goes on; its later answer is ignored here, so a caller that
 * must know the real end (a long operation kept marked running) keeps its own hold on `call`.
 */
export function with_timeout<T>(call: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new TimedOut(message)), ms);
    call.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

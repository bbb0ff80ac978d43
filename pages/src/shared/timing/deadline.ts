// Page-side deadlines: a start-up request that is never answered must not hold the page.

/** The rejection text of a request that missed its deadline. */
export function deadlineText(what: string, ms: number): string {
  return `${what}: no answer within ${ms / 1000} s`;
}

/**
 * The promise's outcome when it settles within ms, else a rejection with deadlineText.
 * The request itself goes on; callers that must ignore a late answer check for that.
 */
export function withDeadline<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(deadlineText(what, ms)), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

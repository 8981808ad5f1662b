// The one way the page drops answers that arrive after the user moved on (another tab, another
// program, a closed dialog): each request takes a token from its gate; starting a newer request
// or invalidating the gate makes every older token stale, and a stale answer is not applied.

export interface RequestGate {
  /** Starts a request; every earlier token of this gate becomes stale. */
  begin(): number;
  /** The latest token, for a follow-up request that belongs to the same view. */
  current(): number;
  /** The token is still the latest one and the gate was not invalidated since. */
  isCurrent(token: number): boolean;
  /** Makes every outstanding token stale (the view it belonged to is gone). */
  invalidate(): void;
}

export function createRequestGate(): RequestGate {
  let latest = 0;
  return {
    begin: () => ++latest,
    current: () => latest,
    isCurrent: (token) => token === latest,
    invalidate: () => {
      latest += 1;
    },
  };
}

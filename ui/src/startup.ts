import { showWindow } from './bridge/bridge';

/** The window is created hidden; later attempts cover a host that was not ready yet. */
export const SHOW_WINDOW_RETRY_DELAYS_MS = [500, 3000] as const;

/** Asks the host to show the window at once and again after each retry delay. */
export function showWindowAtStart(show: () => Promise<unknown> = showWindow): void {
  const attempt = () => {
    // A failure is ignored: the next attempt repeats it.
    Promise.resolve()
      .then(show)
      .catch(() => undefined);
  };
  attempt();
  for (const delay of SHOW_WINDOW_RETRY_DELAYS_MS) setTimeout(attempt, delay);
}

import { useEffect, useRef } from 'react';
import { listen, type HostEvent } from '../bridge/bridge';

/** Listens to a native event while the component is mounted. */
export function useHostEvent<T = unknown>(event: string, handler: (e: HostEvent<T>) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });

  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    // A failure to listen is left unhandled on purpose: the page's rejection capture logs it.
    void listen<T>(event, (e) => latest.current(e)).then((unlisten) => {
      // Unmounted while the host was still registering: drop it at once.
      if (unmounted) unlisten();
      else stop = unlisten;
    });
    return () => {
      unmounted = true;
      stop?.();
    };
  }, [event]);
}

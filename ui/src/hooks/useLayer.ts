import { useEffect, useRef } from 'react';
import { pushLayer } from '../lib/layers';

/** Registers a dialog, menu or popover as open while `open` holds; see lib/layers. */
export function useLayer(open: boolean, onEscape: () => void): void {
  const latest = useRef(onEscape);
  useEffect(() => {
    latest.current = onEscape;
  });
  useEffect(() => {
    if (!open) return;
    return pushLayer({ onEscape: () => latest.current() });
  }, [open]);
}

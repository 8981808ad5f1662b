// Every dialog, menu, popover and the privacy notice registers here while it is open. The
// list's keys (Enter uninstalls, Delete removes, arrows, Ctrl+A, Esc) consult it, so a key
// pressed in or behind a layer never acts on the list; Escape goes to the topmost layer only.

export interface Layer {
  /** Called for Escape when this layer is on top; the layer may ignore it (a running batch). */
  onEscape: () => void;
}

const stack: Layer[] = [];

export const LAYER_ATTRIBUTE = 'data-qy-layer';

export function pushLayer(layer: Layer): () => void {
  stack.push(layer);
  return () => {
    const at = stack.lastIndexOf(layer);
    if (at >= 0) stack.splice(at, 1);
  };
}

export function anyLayerOpen(): boolean {
  return stack.length > 0;
}

export function topLayer(): Layer | undefined {
  return stack[stack.length - 1];
}

/** The event came from inside a dialog, menu or popover (also one that is closing). */
export function fromInsideLayer(target: EventTarget | null): boolean {
  const el = target as { closest?: (s: string) => unknown } | null;
  if (!el || typeof el.closest !== 'function') return false;
  return !!el.closest(`[${LAYER_ATTRIBUTE}],[role="dialog"],[role="alertdialog"],[role="menu"]`);
}

/** The list's own keys may act: no layer is open and the key does not come from one. */
export function listKeysAllowed(e: { target: EventTarget | null }): boolean {
  return !anyLayerOpen() && !fromInsideLayer(e.target);
}

/**
 * Escape goes to the topmost layer and no further: installed once, in the capture phase of
 * the window, so neither Radix's own handler nor the list's Esc sees it while a layer is open.
 */
export function installEscapeRouter(target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    const top = topLayer();
    if (!top) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    top.onEscape();
  };
  target.addEventListener('keydown', onKey, true);
  return () => target.removeEventListener('keydown', onKey, true);
}

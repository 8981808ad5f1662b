// Browser keys that would reload, navigate, search, print, zoom or open developer tools in
// the web view. Only the default action is prevented; the page's own handlers still see the
// key (F5 and Ctrl+F reach the workspace).

const PLAIN = new Set(['f3', 'f5', 'f7', 'f12', 'browserback', 'browserforward', 'browserrefresh']);
const WITH_CTRL = new Set(['r', 'f', 'g', 'p', 's', 'u', 'j', 'h', '+', '-', '=', '0']);
const WITH_CTRL_SHIFT = new Set(['i', 'j', 'c']);

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function isBlockedBrowserKey(e: KeyLike): boolean {
  const key = e.key.toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  if (PLAIN.has(key)) return true;
  if (e.altKey && (key === 'arrowleft' || key === 'arrowright')) return true;
  if (ctrl && !e.altKey && WITH_CTRL.has(key)) return true;
  if (ctrl && e.shiftKey && WITH_CTRL_SHIFT.has(key)) return true;
  return false;
}

export function installKeyBlocker(win: Window = window): () => void {
  const onContextMenu = (e: Event) => e.preventDefault();
  const onKey = (e: KeyboardEvent) => {
    if (isBlockedBrowserKey(e)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey || e.metaKey) e.preventDefault();
  };
  win.document.addEventListener('contextmenu', onContextMenu, true);
  win.addEventListener('keydown', onKey, true);
  win.addEventListener('wheel', onWheel, { capture: true, passive: false });
  return () => {
    win.document.removeEventListener('contextmenu', onContextMenu, true);
    win.removeEventListener('keydown', onKey, true);
    win.removeEventListener('wheel', onWheel, true);
  };
}

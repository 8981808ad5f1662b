// The page's only way to the host: wraps the object the host injects as
// window.__QUELLARY__ (contract in ./README.md). Commands starting with "kit_" or "qy_" go to
// the core; "plugin:<plugin>|<command>" calls are checked by the host's permission table.

/** One native event as the host delivers it to a listener. */
export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/** What the host injects before any page script runs. */
export interface QuellaryHost {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<number>;
  unlisten(event: string, eventId: number): Promise<void>;
}

declare global {
  var __QUELLARY__: QuellaryHost | undefined;
}

/** The page's own (and only) window. */
export const MAIN_WINDOW = 'main';

export const BRIDGE_MISSING_TEXT = '宿主桥接不可用：window.__QUELLARY__ 不存在';

/** The page runs without the host, e.g. opened in a plain browser. */
export class BridgeUnavailableError extends Error {
  constructor() {
    super(BRIDGE_MISSING_TEXT);
    this.name = 'BridgeUnavailableError';
  }
}

export function hasHost(): boolean {
  return typeof globalThis.__QUELLARY__?.invoke === 'function';
}

function host(): QuellaryHost {
  const h = globalThis.__QUELLARY__;
  if (!h || typeof h.invoke !== 'function') throw new BridgeUnavailableError();
  return h;
}

/**
 * Sends one command. Resolves with its value; rejects with the host's rejection unchanged
 * (a CommandError object {code, message} or a plain text), so callers see what the core sent.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await host().invoke(cmd, args)) as T;
}

/** Stops a listener. Safe to call more than once. */
export type Unlisten = () => void;

/**
 * Listens to a native event of any window. The returned function stops it; from that moment
 * the handler is not called again, even for an event the host already had on its way.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (e: HostEvent<T>) => void,
): Promise<Unlisten> {
  const h = host();
  let active = true;
  const eventId = await h.listen(event, (e) => {
    if (active) handler(e as HostEvent<T>);
  });
  return () => {
    if (!active) return;
    active = false;
    // Nothing is left to do when the host fails to drop it: the handler is already gated.
    Promise.resolve()
      .then(() => h.unlisten(event, eventId))
      .catch(() => undefined);
  };
}

// Plug-in calls. The command keys are those of the packaged permission table.

export function showWindow(): Promise<null> {
  return invoke<null>('plugin:window|show', { label: MAIN_WINDOW });
}

export function minimizeWindow(): Promise<null> {
  return invoke<null>('plugin:window|minimize', { label: MAIN_WINDOW });
}

/** A close request: the core decides whether the window hides or the program ends. */
export function closeWindow(): Promise<null> {
  return invoke<null>('plugin:window|close', { label: MAIN_WINDOW });
}

export function setAlwaysOnTop(value: boolean): Promise<null> {
  return invoke<null>('plugin:window|set_always_on_top', { label: MAIN_WINDOW, value });
}

export function startDragging(): Promise<null> {
  return invoke<null>('plugin:window|start_dragging', { label: MAIN_WINDOW });
}

/** The window resizes only from its bottom-right corner. */
export function startResizeDragging(): Promise<null> {
  return invoke<null>('plugin:window|start_resize_dragging', { label: MAIN_WINDOW, value: 'SouthEast' });
}

export function exitProcess(): Promise<null> {
  return invoke<null>('plugin:process|exit', { code: 0 });
}

/** The host refuses every scheme but mailto, tel, http and https. */
export function openUrl(url: string): Promise<null> {
  return invoke<null>('plugin:opener|open_url', { url });
}

export function writeClipboardText(text: string): Promise<null> {
  return invoke<null>('plugin:clipboard-manager|write_text', { text });
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  /** Extensions without the dot. */
  filters?: { name: string; extensions: string[] }[];
}

/** Resolves with the chosen path, or null when the user cancels. */
export function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}

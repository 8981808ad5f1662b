import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BRIDGE_MISSING_TEXT,
  BridgeUnavailableError,
  closeWindow,
  exitProcess,
  invoke,
  listen,
  minimizeWindow,
  openUrl,
  saveFileDialog,
  setAlwaysOnTop,
  showWindow,
  startDragging,
  startResizeDragging,
  writeClipboardText,
  type HostEvent,
  type QuellaryHost,
} from './bridge';

/** An injected host that records calls and lets the test emit events. */
function installHost(answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown> = async () => null) {
  const handlers = new Map<number, { event: string; handler: (e: HostEvent) => void }>();
  let nextId = 1;
  const host = {
    invoke: vi.fn(answer),
    listen: vi.fn(async (event: string, handler: (e: HostEvent) => void) => {
      const id = nextId++;
      handlers.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn(async (_event: string, eventId: number) => {
      handlers.delete(eventId);
    }),
  };
  globalThis.__QUELLARY__ = host satisfies QuellaryHost;
  // Delivers to every listener the host knew of when the event was sent, as a host that
  // already queued the event would.
  const emit = (event: string, payload: unknown) => {
    const targets = [...handlers].filter(([, h]) => h.event === event);
    return () => targets.forEach(([id, h]) => h.handler({ event, id, payload }));
  };
  return { host, emit };
}

afterEach(() => {
  delete globalThis.__QUELLARY__;
});

describe('plug-in calls', () => {
  const cases: { name: string; call: () => Promise<unknown>; cmd: string; args: Record<string, unknown> }[] = [
    { name: 'show', call: showWindow, cmd: 'plugin:window|show', args: { label: 'main' } },
    { name: 'minimize', call: minimizeWindow, cmd: 'plugin:window|minimize', args: { label: 'main' } },
    { name: 'close', call: closeWindow, cmd: 'plugin:window|close', args: { label: 'main' } },
    {
      name: 'always on top',
      call: () => setAlwaysOnTop(true),
      cmd: 'plugin:window|set_always_on_top',
      args: { label: 'main', value: true },
    },
    { name: 'drag', call: startDragging, cmd: 'plugin:window|start_dragging', args: { label: 'main' } },
    {
      name: 'resize',
      call: startResizeDragging,
      cmd: 'plugin:window|start_resize_dragging',
      args: { label: 'main', value: 'SouthEast' },
    },
    { name: 'exit', call: exitProcess, cmd: 'plugin:process|exit', args: { code: 0 } },
    {
      name: 'open url',
      call: () => openUrl('https://example.org/a?b=1'),
      cmd: 'plugin:opener|open_url',
      args: { url: 'https://example.org/a?b=1' },
    },
    {
      name: 'clipboard',
      call: () => writeClipboardText('C:\\Program Files\\应用'),
      cmd: 'plugin:clipboard-manager|write_text',
      args: { text: 'C:\\Program Files\\应用' },
    },
    {
      name: 'save dialog',
      call: () => saveFileDialog({ defaultPath: 'apps.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] }),
      cmd: 'plugin:dialog|save',
      args: { options: { defaultPath: 'apps.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] } },
    },
  ];

  it.each(cases)('$name sends $cmd with its arguments and resolves with the answer', async ({ call, cmd, args }) => {
    const { host } = installHost(async () => 'answer');
    await expect(call()).resolves.toBe('answer');
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(host.invoke).toHaveBeenCalledWith(cmd, args);
  });
});

describe('invoke', () => {
  it('sends {} when a command takes no arguments', async () => {
    const { host } = installHost(async () => ({ name: 'Quellary' }));
    await expect(invoke('kit_get_manifest')).resolves.toEqual({ name: 'Quellary' });
    expect(host.invoke).toHaveBeenCalledWith('kit_get_manifest', {});
  });

  it.each([
    { kind: 'a CommandError object', reason: { code: 'E2001', message: '设置文件损坏：x' } },
    { kind: 'a plain text', reason: 'invalid args `settings` for command `kit_save_settings`: missing field' },
  ])('passes $kind rejection through unchanged', async ({ reason }) => {
    installHost(() => Promise.reject(reason));
    await expect(invoke('kit_save_settings', { settings: {} })).rejects.toBe(reason);
  });
});

describe('without a host', () => {
  const calls: { name: string; call: () => Promise<unknown> }[] = [
    { name: 'invoke', call: () => invoke('kit_get_manifest') },
    { name: 'listen', call: () => listen('kit://tray-action', () => undefined) },
    { name: 'a plug-in call', call: showWindow },
  ];
  const injected: { name: string; value: unknown }[] = [
    { name: 'nothing injected', value: undefined },
    { name: 'an object without invoke', value: {} },
  ];

  for (const { name, value } of injected) {
    it.each(calls)(`${name}: $name rejects with a clear error instead of throwing or hanging`, async ({ call }) => {
      globalThis.__QUELLARY__ = value as QuellaryHost | undefined;
      const result = call();
      await expect(result).rejects.toBeInstanceOf(BridgeUnavailableError);
      await expect(result).rejects.toThrow(BRIDGE_MISSING_TEXT);
    });
  }
});

describe('listen', () => {
  it('delivers events in order until unlistened, then drops even events already on their way', async () => {
    const { host, emit } = installHost();
    const seen: unknown[] = [];
    const unlisten = await listen<string>('kit://tray-action', (e) => seen.push(e.payload));
    expect(host.listen).toHaveBeenCalledWith('kit://tray-action', expect.any(Function));

    emit('kit://tray-action', 'idle')();
    emit('kit://summoned', null)();
    emit('kit://tray-action', 'settings')();
    const late = emit('kit://tray-action', 'broken');

    unlisten();
    unlisten();
    late();
    await Promise.resolve();
    await Promise.resolve();

    expect(seen).toEqual(['idle', 'settings']);
    expect(host.unlisten).toHaveBeenCalledTimes(1);
    expect(host.unlisten).toHaveBeenCalledWith('kit://tray-action', 1);
  });

  it('rejects with the host reason when the host refuses to listen', async () => {
    const { host } = installHost();
    host.listen.mockRejectedValueOnce('plugin:event|listen not allowed');
    await expect(listen('kit://summoned', () => undefined)).rejects.toBe('plugin:event|listen not allowed');
  });

  it('swallows a failing unlisten, whether it rejects or throws', async () => {
    const { host } = installHost();
    host.unlisten.mockRejectedValueOnce(new Error('gone')).mockImplementationOnce(() => {
      throw new Error('gone at once');
    });
    const first = await listen('kit://summoned', () => undefined);
    const second = await listen('kit://summoned', () => undefined);
    expect(() => {
      first();
      second();
    }).not.toThrow();
    // An unhandled rejection would fail the run; give it the chance to surface.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.unlisten).toHaveBeenCalledTimes(2);
  });
});

// The real core under Wine behind the page's bridge: kit_/qy_ invokes go to its standard input
// as pipe envelopes and are settled from its resolve/reject lines; plug-in calls and listeners
// stay with the mock host. The caller's environment must already be the hardened Wine one
// (real_core.sh sources scripts/wine-env before starting the test).
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';
import type { Page } from 'playwright-core';
import type { RelayAnswer } from './mockHost';

export const RELAY = '__qyRelay';

type Line =
  | { type: 'resolve'; id: number; value: unknown }
  | { type: 'reject'; id: number; error: unknown }
  | { type: 'request'; id: number; op: string }
  | { type: 'notify'; op: string; args: { event?: string; payload?: unknown } };

export interface RealCore {
  /** Gives the page the relay function; call before the page loads. */
  attach: (page: Page) => Promise<void>;
  /** Ends the core's input and waits for it to exit. */
  close: () => Promise<number | null>;
}

/** Starts `wine <coreWin>` (a path on the prefix's drives) in `cwd`. */
export function startCore(coreWin: string, cwd: string): RealCore {
  const child: ChildProcessWithoutNullStreams = spawn('wine', [coreWin], { cwd, stdio: 'pipe' });
  const pending = new Map<number, (a: RelayAnswer) => void>();
  let stderr = '';
  let nextId = 1;
  let page: Page | null = null;
  let gone: string | null = null;

  const exited = new Promise<number | null>((ok) => child.on('exit', (code) => ok(code)));
  child.stderr.on('data', (d: Buffer) => {
    stderr = (stderr + d.toString()).slice(-4000);
  });
  child.on('exit', (code, signal) => {
    gone = `the core exited (${code ?? signal}); its last output: ${stderr}`;
    for (const settle of pending.values()) settle({ ok: false, error: gone });
    pending.clear();
  });

  const write = (msg: unknown) => child.stdin.write(`${JSON.stringify(msg)}\n`);
  createInterface({ input: child.stdout }).on('line', (text) => {
    let msg: Line;
    try {
      msg = JSON.parse(text) as Line;
    } catch {
      return; // not an envelope
    }
    if (msg.type === 'resolve' || msg.type === 'reject') {
      const settle = pending.get(msg.id);
      pending.delete(msg.id);
      settle?.(msg.type === 'resolve' ? { ok: true, value: msg.value } : { ok: false, error: msg.error });
    } else if (msg.type === 'request') {
      // No `ready` is sent, so the core should never ask; answer anyway rather than let it wait.
      write({ type: 'response', id: msg.id, ok: false, error: `the test relay has no ${msg.op}` });
    } else if (msg.type === 'notify' && msg.op === 'page.emit' && page) {
      const { event, payload } = msg.args;
      void page.evaluate(([e, p]) => (window as unknown as { __emit: (e: unknown, p: unknown) => void }).__emit(e, p), [event, payload]);
    }
  });

  const invoke = (cmd: string, args: unknown): Promise<RelayAnswer> => {
    if (gone) return Promise.resolve({ ok: false, error: gone });
    const id = nextId++;
    return new Promise((settle) => {
      pending.set(id, settle);
      write({ type: 'invoke', id, cmd, args: args ?? {} });
    });
  };

  return {
    attach: async (p) => {
      page = p;
      await p.exposeFunction(RELAY, invoke);
    },
    close: async () => {
      page = null;
      child.stdin.end();
      const timer = setTimeout(() => child.kill(), 15_000);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}

import { describe, expect, it } from 'vitest';
import { ClientLogBuffer } from './clientLog';

const at = () => new Date('2026-01-02T03:04:05.678Z');

describe('ClientLogBuffer', () => {
  it('writes time, level and message; a stack follows on its own line', () => {
    const log = new ClientLogBuffer(at);
    log.error('boom', '');
    log.error('bad', 'at f (x.js:1:2)');
    expect(log.text()).toBe(
      '[2026-01-02T03:04:05.678Z] [ERROR] boom\n---\n[2026-01-02T03:04:05.678Z] [ERROR] bad\nat f (x.js:1:2)',
    );
  });

  it('keeps the newest 40 entries, each cut to 800 characters', () => {
    const log = new ClientLogBuffer(at);
    for (let i = 0; i < 41; i++) log.error(`e${i}`);
    expect(log.size).toBe(40);
    expect(log.text().startsWith('[2026-01-02T03:04:05.678Z] [ERROR] e1\n')).toBe(true);

    const long = new ClientLogBuffer(at);
    long.error('x'.repeat(2000));
    expect(long.text()).toHaveLength(800);
  });

  it('an empty buffer is the empty text', () => {
    expect(new ClientLogBuffer(at).text()).toBe('');
  });
});

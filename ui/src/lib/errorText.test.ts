import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

const fallback = '操作失败，请重试';

describe('errorText', () => {
  it.each([
    { kind: 'text rejection, unchanged', reason: 'invalid args `app` for command `qy_x`: missing field `id`', text: 'invalid args `app` for command `qy_x`: missing field `id`' },
    { kind: 'CommandError: message, never code', reason: { code: 'E2001', message: '设置文件损坏：EOF' }, text: '设置文件损坏：EOF' },
    { kind: 'Error object', reason: new Error('宿主桥接不可用'), text: '宿主桥接不可用' },
    { kind: 'empty text', reason: '', text: fallback },
    { kind: 'null', reason: null, text: fallback },
    { kind: 'undefined', reason: undefined, text: fallback },
    { kind: 'zero', reason: 0, text: fallback },
    { kind: 'false', reason: false, text: fallback },
    { kind: 'number: its string form', reason: 404, text: '404' },
    { kind: 'message that is not text: string form', reason: { code: 'E5000', message: 42 }, text: '[object Object]' },
  ])('$kind', ({ reason, text }) => {
    expect(errorText(reason)).toBe(text);
  });
});

import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

const fallback = '操作失败，请重试';

describe('errorText', () => {
  it.each([
    { kind: 'text rejection, unchanged', reason: 'invalid args `app` for command `qy_x`: missing field `id`', text: 'invalid args `app` for command `qy_x`: missing field `id`' },
    { kind: 'empty text', reason: '', text: '' },
    { kind: 'CommandError: message, never code', reason: { code: 'E2001', message: '设置文件损坏：EOF' }, text: '设置文件损坏：EOF' },
    { kind: 'Error object', reason: new Error('宿主桥接不可用'), text: '宿主桥接不可用' },
    { kind: 'message that is not text', reason: { code: 'E5000', message: 42 }, text: fallback },
    { kind: 'object without message', reason: { code: 'E5000' }, text: fallback },
    { kind: 'null', reason: null, text: fallback },
    { kind: 'undefined', reason: undefined, text: fallback },
    { kind: 'number', reason: 404, text: fallback },
  ])('$kind', ({ reason, text }) => {
    expect(errorText(reason)).toBe(text);
  });
});

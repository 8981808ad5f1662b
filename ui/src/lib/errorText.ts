export const FALLBACK_ERROR_TEXT = '操作失败，请重试';

/**
 * The text the user sees for a failed call: a text rejection (the IPC layer's argument
 * errors) unchanged, else the `message` of a CommandError or Error, else its string form.
 * Never the error code.
 */
export function errorText(reason: unknown): string {
  if (!reason) return FALLBACK_ERROR_TEXT;
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && 'message' in reason) {
    const { message } = reason as { message: unknown };
    if (typeof message === 'string') return message;
  }
  return String(reason);
}

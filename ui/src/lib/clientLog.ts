// Recent page errors, kept in memory for the diagnostic log of the feedback tab.

export const CLIENT_LOG_MAX_ENTRIES = 40;
export const CLIENT_LOG_MAX_CHARS = 800;

export class ClientLogBuffer {
  private entries: string[] = [];

  constructor(private readonly now: () => Date = () => new Date()) {}

  error(message: string, stack?: string | null): void {
    let entry = `[${this.now().toISOString()}] [ERROR] ${message}`;
    if (stack) entry += `\n${stack}`;
    this.entries.push(entry.slice(0, CLIENT_LOG_MAX_CHARS));
    if (this.entries.length > CLIENT_LOG_MAX_ENTRIES) this.entries.shift();
  }

  text(): string {
    return this.entries.join('\n---\n');
  }

  get size(): number {
    return this.entries.length;
  }
}

export const clientLog = new ClientLogBuffer();

/** The `message` of a CommandError or Error, else the string form. */
export function reasonMessage(reason: unknown): string {
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const { message } = reason as { message: unknown };
    if (typeof message === 'string') return message;
  }
  return String(reason);
}

export function reasonStack(reason: unknown): string {
  if (typeof reason === 'object' && reason !== null && 'stack' in reason) {
    const { stack } = reason as { stack: unknown };
    if (typeof stack === 'string') return stack;
  }
  return '';
}

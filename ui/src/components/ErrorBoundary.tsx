import { Component, type ReactNode } from 'react';
import { clientLog } from '../lib/clientLog';

interface State {
  message: string | null;
}

/** A render error anywhere replaces the page with a way to reload it. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { message: null };

  static getDerivedStateFromError(error: unknown): State {
    return { message: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown): void {
    const err = error instanceof Error ? error : new Error(String(error));
    clientLog.error(err.message, err.stack ?? '');
  }

  render() {
    if (this.state.message === null) return this.props.children;
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 bg-app">
        <p>界面渲染异常，请重试</p>
        <button
          type="button"
          className="rounded-md bg-primary px-3 py-1 text-primary-foreground"
          onClick={() => window.location.reload()}
        >
          刷新
        </button>
      </div>
    );
  }
}

// Keeps a failure to draw one part of the window in that part: without a boundary
// React takes down every view when one throws while drawing, and the window goes
// blank until it is restarted. A part that failed draws its fallback until it is
// tried again or what it shows changes.

import { Component, type ReactNode } from "react";

interface ErrorBoundaryProps {
  /** What is drawn in place of the part once it has failed. */
  fallback: (error: unknown, retry: () => void) => ReactNode;
  /** A new value tries the part again: it shows something else now. */
  resetKey?: unknown;
  children: ReactNode;
}

interface ErrorBoundaryState {
  failed: boolean;
  error: unknown;
  resetKey: unknown;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false, error: null, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { failed: true, error };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: ErrorBoundaryState): Partial<ErrorBoundaryState> | null {
    if (Object.is(props.resetKey, state.resetKey)) return null;
    return { failed: false, error: null, resetKey: props.resetKey };
  }

  retry = () => this.setState({ failed: false, error: null });

  render() {
    return this.state.failed ? this.props.fallback(this.state.error, this.retry) : this.props.children;
  }
}

/** The message of a failure, for showing. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

/**
 * One view of the window: a failure to draw it shows an error in its place, with a
 * way to try again, while the rest of the window goes on working.
 */
export function ViewBoundary({ name, resetKey, children }: { name: string; resetKey?: unknown; children: ReactNode }) {
  return (
    <ErrorBoundary
      resetKey={resetKey}
      fallback={(error, retry) => (
        <div
          role="alert"
          aria-label={`${name} failed`}
          className="m-3 flex flex-col items-start gap-1 rounded border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger"
        >
          <span>{name} could not be drawn.</span>
          <span className="max-h-20 overflow-y-auto whitespace-pre-wrap break-words text-xs">{errorMessage(error)}</span>
          <button type="button" className="underline" onClick={retry}>
            Try again
          </button>
        </div>
      )}
    >
      {children}
    </ErrorBoundary>
  );
}

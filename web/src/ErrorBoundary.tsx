import { Component, type ReactNode } from "react";

// Keeps the window alive when one panel fails to render, for example on an answer of an
// unexpected shape: the panel shows what went wrong and can be tried again.
export class ErrorBoundary extends Component<
  { name: string; children: ReactNode; quiet?: boolean },
  { error: string | null }
> {
  state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown) {
    console.error(`[page] ${this.props.name}:`, error);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    if (this.props.quiet) return null;
    return (
      <div className="panel-error" role="alert">
        <span>
          {this.props.name} ran into a problem: {this.state.error}
        </span>
        <button className="btn ghost sm" onClick={() => this.setState({ error: null })}>
          Try again
        </button>
      </div>
    );
  }
}

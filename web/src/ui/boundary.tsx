// A view that throws while drawing shows its failure in its place; the rest
// of the window keeps working.
import { Component, type ComponentChildren } from "preact";
import { FailureText } from "./failure_text";

interface State { error: unknown; failed: boolean }

export class ErrorBoundary extends Component<{ children: ComponentChildren; what: string; resetKey?: string }, State> {
  override state: State = { error: undefined, failed: false };
  override componentDidCatch(error: unknown) {
    this.setState({ error, failed: true });
  }
  override componentDidUpdate(previous: { resetKey?: string }) {
    if (previous.resetKey !== this.props.resetKey && this.state.failed) this.setState({ error: undefined, failed: false });
  }
  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div class="card failure-view" role="alert">
        <h2>{this.props.what} stopped working</h2>
        <p>Something went wrong while showing this view. The rest of the window still works.</p>
        <FailureText error={this.state.error} retry={() => this.setState({ error: undefined, failed: false })} />
      </div>
    );
  }
}

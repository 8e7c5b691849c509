import { Component, type ReactNode } from 'react';

export interface FaultProps {
  /** What people read in place of the part that failed. */
  message: string;
  /** The label of the button that mounts the part again. */
  retry: string;
  children: ReactNode;
}

/**
 * Keeps a throw while drawing one part from blanking everything around it: the part is replaced
 * by a message with a button that mounts it again. The part's own state goes with it, so a fault
 * that came from that state does not come straight back; one that comes from outside shows the
 * message again until it is gone.
 */
export class Fault extends Component<FaultProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  private readonly again = () => this.setState({ failed: false });

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="center fault">
        <div className="solo loading">
          <p className="line" role="alert">
            {this.props.message}
          </p>
          <button type="button" className="btn" onClick={this.again}>
            {this.props.retry}
          </button>
        </div>
      </div>
    );
  }
}

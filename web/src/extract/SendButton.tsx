// "→ Send to Lumenfold" in the top bar, or the way to sign in for it.
export function SendButton(props: {
  canUseOnline: boolean;
  extracting: boolean;
  onSend: () => void;
  onSignIn: () => void;
}) {
  if (!props.canUseOnline) {
    return (
      <button
        className="btn lf"
        title="Contacts, tasks and quotes land in a Lumenfold workspace — sign in to use it"
        onClick={props.onSignIn}
      >
        Sign in to send
      </button>
    );
  }
  return (
    <button
      className="btn lf"
      data-hold="→ Send to Lumenfold"
      title="Send to Lumenfold (Ctrl+Shift+D)"
      disabled={props.extracting}
      onClick={props.onSend}
    >
      {props.extracting ? "Reading…" : "→ Send to Lumenfold"}
    </button>
  );
}

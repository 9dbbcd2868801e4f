// "Fuse notes" in the top bar, or the way to sign in for it.
export function FuseButton(props: {
  canUseOnline: boolean;
  fusing: boolean;
  onFuse: () => void;
  onSignIn: () => void;
}) {
  if (!props.canUseOnline) {
    return (
      <button
        className="btn ghost"
        title="Turning the transcript into clean notes runs on Lumenfold's servers — sign in to use it"
        onClick={props.onSignIn}
      >
        Sign in to fuse
      </button>
    );
  }
  return (
    <button
      className="btn ghost"
      data-hold="Fuse notes"
      title="Fuse transcript + notes into clean notes (Ctrl+Shift+F)"
      disabled={props.fusing}
      onClick={props.onFuse}
    >
      {props.fusing ? "Fusing…" : "Fuse notes"}
    </button>
  );
}

export const ASK_TITLE_SIGNED_IN = "Ask a question across all your notes";
export const ASK_TITLE_SIGNED_OUT = "Asking across your notes runs on Lumenfold's servers — sign in to use it";

export function SearchBox(props: {
  query: string;
  asking: boolean;
  signedIn: boolean;
  onQuery: (text: string) => void;
  onEnter: () => void;
  onAsk: () => void;
}) {
  return (
    <div className="search-row">
      <input
        className="notes-search"
        placeholder="Search or ask your notes…"
        value={props.query}
        onChange={(e) => props.onQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") props.onEnter();
        }}
      />
      <button
        className="btn sm ask-btn"
        disabled={props.asking || !props.query.trim()}
        title={props.signedIn ? ASK_TITLE_SIGNED_IN : ASK_TITLE_SIGNED_OUT}
        onClick={props.onAsk}
      >
        {props.asking ? "…" : "Ask"}
      </button>
    </div>
  );
}

import type { KeyboardEvent } from "react";
import { escapeClosesSomething } from "../shell/Overlay";

export const ASK_TITLE_SIGNED_IN = "Ask a question across all your notes";
export const ASK_TITLE_SIGNED_OUT = "Asking across your notes runs on Lumenfold's servers — sign in to use it";

/** Escape in the search box empties it, and with it the results, and does nothing else; while a
 *  dialog or a menu is open, Escape is that one's (it closes) and the box keeps its text. */
function escapeInBox(e: KeyboardEvent, query: string, clear: () => void) {
  if (e.defaultPrevented || e.nativeEvent.isComposing || query === "" || escapeClosesSomething()) return;
  e.preventDefault();
  e.stopPropagation();
  clear();
}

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
          else if (e.key === "Escape") escapeInBox(e, props.query, () => props.onQuery(""));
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

import { UNTITLED } from "../notes/noteTitle";
import type { SearchHit } from "../types";

export const NO_MATCHES = "No text matches — hit “Ask” to have AI answer from your notes.";

export function matchCount(n: number): string {
  return `${n} ${n === 1 ? "match" : "matches"}`;
}

export function SearchResults(props: {
  hits: SearchHit[];
  answer: string;
  sources: string[];
  considered: number;
  narrowed: boolean;
  asking: boolean;
  onAskEverything: () => void;
  onOpenHit: (id: string) => void;
}) {
  return (
    <div className="search-results">
      {props.answer && (
        <div className="answer-box">
          <div className="answer-head">Answer</div>
          <div className="answer-text">{props.answer}</div>
          {props.narrowed && (
            <div className="answer-sources">
              Read {props.sources.length} of your {props.considered} notes:{" "}
              <span className="answer-source-list">{props.sources.join(", ")}</span>. If the answer should have
              come from somewhere else,{" "}
              <button className="link-btn" disabled={props.asking} onClick={props.onAskEverything}>
                ask again across everything
              </button>
              .
            </div>
          )}
        </div>
      )}
      <div className="group-head">{matchCount(props.hits.length)}</div>
      {props.hits.map((hit) => (
        <div key={hit.id} className="search-hit" data-note-id={hit.id} onClick={() => props.onOpenHit(hit.id)}>
          <div className="note-title">{hit.title || UNTITLED}</div>
          <div className="hit-snippet">{hit.snippet}</div>
        </div>
      ))}
      {props.hits.length === 0 && <div className="rail-empty">{NO_MATCHES}</div>}
    </div>
  );
}

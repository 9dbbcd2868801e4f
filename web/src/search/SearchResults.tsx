import { memo, useMemo } from "react";
import { UNTITLED } from "../notes/noteTitle";
import { VirtualRows } from "../notes/VirtualRows";
import type { SearchHit } from "../types";
import type { Search } from "./useSearch";

export const NO_MATCHES = "No text matches — hit “Ask” to have AI answer from your notes.";

export function matchCount(n: number): string {
  return `${n} ${n === 1 ? "match" : "matches"}`;
}

type ResultRow = { kind: "answer" } | { kind: "count" } | { kind: "hit"; hit: SearchHit } | { kind: "none" };

const HIT_HEIGHT = 52;

const HitRow = memo(function HitRow(props: { hit: SearchHit; onOpen: (id: string) => void }) {
  const { hit } = props;
  return (
    <div className="search-hit" data-note-id={hit.id} onClick={() => props.onOpen(hit.id)}>
      <div className="note-title">{hit.title || UNTITLED}</div>
      <div className="hit-snippet">{hit.snippet}</div>
    </div>
  );
});

function AnswerBox({ search }: { search: Search }) {
  return (
    <div className="answer-box">
      <div className="answer-head">Answer</div>
      <div className="answer-text">{search.answer}</div>
      {search.narrowed && (
        <div className="answer-sources">
          Read {search.sources.length} of your {search.considered} notes:{" "}
          <span className="answer-source-list">{search.sources.join(", ")}</span>. If the answer should have come from
          somewhere else,{" "}
          <button className="link-btn" disabled={search.asking} onClick={() => void search.askAcrossNotes(true)}>
            ask again across everything
          </button>
          .
        </div>
      )}
    </div>
  );
}

/** The answer, the count and the hits as one list of rows, drawn as far as it is on screen. */
export function SearchResults({ search }: { search: Search }) {
  const { answer, hits } = search;
  const hasAnswer = answer !== "";
  const rows = useMemo(() => {
    const list: ResultRow[] = [];
    if (hasAnswer) list.push({ kind: "answer" });
    list.push({ kind: "count" });
    for (const hit of hits) list.push({ kind: "hit", hit });
    if (hits.length === 0) list.push({ kind: "none" });
    return list;
  }, [hasAnswer, hits]);
  return (
    <div className="search-results" data-query={search.shownQuery}>
      <VirtualRows
        items={rows}
        keyOf={(row) => (row.kind === "hit" ? `hit:${row.hit.id}` : row.kind)}
        estimate={(row) => (row.kind === "hit" ? HIT_HEIGHT : 30)}
        render={(row) => {
          switch (row.kind) {
            case "answer":
              return <AnswerBox search={search} />;
            case "count":
              return <div className="group-head">{matchCount(search.matches)}</div>;
            case "hit":
              return <HitRow hit={row.hit} onOpen={search.openHit} />;
            case "none":
              return <div className="rail-empty">{NO_MATCHES}</div>;
          }
        }}
      />
    </div>
  );
}

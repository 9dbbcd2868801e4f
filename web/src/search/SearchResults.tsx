import { memo, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { UNTITLED } from "../notes/noteTitle";
import { VirtualRows } from "../notes/VirtualRows";
import type { SearchHit } from "../types";
import { afterPaint } from "./afterPaint";
import type { ShownHits } from "./shownHits";
import type { Search } from "./useSearch";

export const NO_MATCHES = "No text matches — hit “Ask” to have AI answer from your notes.";

export function matchCount(n: number): string {
  return `${n} ${n === 1 ? "match" : "matches"}`;
}

/** A hit's row is its place in the answer. */
type ResultRow = "answer" | "count" | "none" | number;

const HIT_HEIGHT = 52;

/** The rows of hits a new answer is drawn with first; the list then grows to the whole answer a
 *  frame at a time, GROWTH times longer each, so that no one frame both measures the first rows
 *  drawn and works out where tens of thousands of rows lie (which the list does again as each
 *  measured row changes it). */
export const FIRST_ROWS = 100;
const GROWTH = 8;

/** How many of the answer's hits the list holds rows for now. It grows once the answer is
 *  fetched (see ShownHits.fetched). */
function useGrowingRows(hits: ShownHits): number {
  const [grown, setGrown] = useState({ hits, rows: Math.min(hits.count, FIRST_ROWS) });
  const rows = grown.hits === hits ? grown.rows : Math.min(hits.count, FIRST_ROWS);
  const { fetched } = hits;
  useEffect(() => {
    if (rows >= hits.count || !fetched) return;
    return afterPaint(() => setGrown({ hits, rows: Math.min(hits.count, rows * GROWTH) }));
  }, [hits, rows, fetched]);
  return rows;
}

const HitRow = memo(function HitRow(props: { hit: SearchHit; onOpen: (id: string) => void }) {
  const { hit } = props;
  return (
    <div className="search-hit" data-note-id={hit.id} onClick={() => props.onOpen(hit.id)}>
      <div className="note-title">{hit.title || UNTITLED}</div>
      <div className="hit-snippet">{hit.snippet}</div>
    </div>
  );
});

/** Row `index` of the answer: its hit once the page holds it, else a row of the same height
 *  while it is asked for. */
function HitSlot(props: { hits: ShownHits; index: number; onOpen: (id: string) => void }) {
  const { hits, index } = props;
  useEffect(() => hits.want(index), [hits, index]);
  const hit = hits.at(index);
  if (hit === undefined) return <div className="search-hit-pending" style={{ height: HIT_HEIGHT }} />;
  return hit && <HitRow hit={hit} onOpen={props.onOpen} />;
}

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
  // Drawn again as the rows asked for come.
  useSyncExternalStore(hits.subscribe, () => hits.version);
  const reach = useGrowingRows(hits);
  const rows = useMemo(() => {
    const list: ResultRow[] = [];
    if (hasAnswer) list.push("answer");
    list.push("count");
    for (let i = 0; i < reach; i++) list.push(i);
    if (hits.count === 0) list.push("none");
    return list;
  }, [hasAnswer, hits, reach]);
  return (
    <div className="search-results" data-query={search.shownQuery}>
      <VirtualRows
        items={rows}
        keyOf={(row) => (typeof row === "number" ? `hit:${row}` : row)}
        estimate={(row) => (typeof row === "number" ? HIT_HEIGHT : 30)}
        render={(row) => {
          switch (row) {
            case "answer":
              return <AnswerBox search={search} />;
            case "count":
              return <div className="group-head">{matchCount(search.matches)}</div>;
            case "none":
              return <div className="rail-empty">{NO_MATCHES}</div>;
            default:
              return <HitSlot hits={hits} index={row} onOpen={search.openHit} />;
          }
        }}
      />
    </div>
  );
}

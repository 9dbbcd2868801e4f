// Text search over the notebook (debounced) and asking across the notes.
//
// An answer may hold every note of a large notebook. It is taken in slices between frames: the
// first screenful is shown at once, the rest follows, and a new key stops the taking of the
// answer it makes stale, so a search never holds the page.
import { call } from "../commands";
import { useEffect, useRef, useState } from "react";

import { useNotebookActions } from "../notes/NotebookProvider";
import * as records from "../records";
import { failureText } from "../shell/statusLine";
import { SearchReader } from "./searchReader";
import type { SearchHit } from "../types";

export const SEARCH_DEBOUNCE_MS = 200;
export const CUT_SHORT = "— this answer was cut short before it finished —";
/** Hits shown before the rest of an answer is taken: more than a screenful. */
export const FIRST_HITS = 100;
const HITS_PER_SLICE = 5000;

/** Takes a `search_notes` answer in slices: `show` gets the first hits at once and every hit at
 *  the end (with the count of the whole answer both times); `current` says whether the answer is
 *  still wanted, and once it is not, nothing more is taken or shown. */
export function takeHits(
  value: unknown,
  show: (hits: SearchHit[], matches: number) => void,
  current: () => boolean,
  later: (next: () => void) => void = (next) => window.setTimeout(next, 0),
) {
  if (!Array.isArray(value) || value.length <= FIRST_HITS) {
    const hits = records.searchHits(value);
    show(hits, hits.length);
    return;
  }
  const first = records.searchHits(value.slice(0, FIRST_HITS));
  show(first, value.length);
  // The first hits are the page's state now: the whole list is gathered in an array of its own.
  const all = [...first];
  let at = FIRST_HITS;
  const step = () => {
    if (!current()) return;
    all.push(...records.searchHits(value.slice(at, at + HITS_PER_SLICE)));
    at += HITS_PER_SLICE;
    if (at < value.length) later(step);
    else show([...all], all.length);
  };
  later(step);
}

/** The steps of the last search on the page's timeline ("search:sent", "search:first",
 *  "search:all"), where a benchmark finds where the wait for the hits went. */
function mark(step: string) {
  if (typeof performance === "undefined" || !performance.mark) return;
  if (step === "sent") for (const name of ["sent", "first", "all"]) performance.clearMarks(`search:${name}`);
  performance.mark(`search:${step}`);
}

export function useSearch() {
  const { notebook } = useNotebookActions();
  const [searchQuery, setSearchQueryState] = useState("");
  const queryRef = useRef("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  /** The text whose hits are shown. */
  const [shownQuery, setShownQuery] = useState("");
  const [matches, setMatches] = useState(0);
  const [answer, setAnswer] = useState("");
  const [sources, setSources] = useState<string[]>([]);
  const [considered, setConsidered] = useState(0);
  const [narrowed, setNarrowed] = useState(false);
  const [asking, setAsking] = useState(0);
  const searchSeq = useRef(0);
  const [reader] = useState(() => new SearchReader(takeHits));

  const setSearchQuery = (text: string) => {
    queryRef.current = text;
    setSearchQueryState(text);
    setAnswer("");
  };

  useEffect(() => {
    const query = searchQuery.trim();
    const seq = ++searchSeq.current;
    const current = () => seq === searchSeq.current;
    const show = (list: SearchHit[], count: number) => {
      if (query) mark(list.length === count ? "all" : "first");
      setHits(list);
      setMatches(count);
      setShownQuery(query);
    };
    if (!query) {
      show([], 0);
      return;
    }
    const timer = window.setTimeout(() => {
      // An answer for a text the box no longer holds is dropped rather than shown under it.
      mark("sent");
      reader.search(query, show, current).catch(() => current() && show([], 0));
    }, SEARCH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [searchQuery, reader]);

  const askAcrossNotes = async (everything: boolean) => {
    const query = queryRef.current.trim();
    if (!query) return;
    setAsking((n) => n + 1);
    setAnswer("");
    setSources([]);
    setNarrowed(false);
    // The open note's pending edit goes first, so that the notes asked about are the ones shown.
    const pending = notebook.flushPendingSave();
    if (pending) await pending;
    try {
      const value = records.askAnswer(
        await call("ask_notes", {
          query,
          space: everything ? null : notebook.currentSpaceRef.current,
          everything,
        }),
      );
      setAnswer(value.truncated ? `${value.answer}\n\n${CUT_SHORT}` : value.answer);
      setSources(value.sources);
      setConsidered(value.considered);
      setNarrowed(value.narrowed);
    } catch (error) {
      setAnswer(failureText(String(error)));
    } finally {
      setAsking((n) => n - 1);
    }
  };

  /** Opens a hit's note as a click in the list does, and empties the box. Made once, so the
   *  hits drawn need no drawing again for it. */
  const [openHit] = useState(() => (id: string) => {
    queryRef.current = "";
    setSearchQueryState("");
    setAnswer("");
    void notebook.switchToNote(id);
  });

  return {
    searchQuery,
    setSearchQuery,
    hits,
    shownQuery,
    /** The number of hits of the whole answer, while its later hits are still being taken. */
    matches,
    answer,
    sources,
    considered,
    narrowed,
    asking: asking > 0,
    askAcrossNotes,
    openHit,
  };
}

export type Search = ReturnType<typeof useSearch>;

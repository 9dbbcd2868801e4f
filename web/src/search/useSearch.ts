// Text search over the notebook (debounced) and asking across the notes.
//
// An answer may hold every note of a large notebook. The page holds only the rows it draws (see
// SearchReader): the first screenful is shown at once, the others come as they are scrolled to,
// and a new key drops the answer it makes stale, so a search never holds the page.
import { call } from "../commands";
import { useEffect, useRef, useState } from "react";

import { useNotebookActions } from "../notes/NotebookProvider";
import * as records from "../records";
import { failureText } from "../shell/statusLine";
import { SearchReader } from "./searchReader";
import { NO_HITS, type ShownHits } from "./shownHits";

export const SEARCH_DEBOUNCE_MS = 200;
export const CUT_SHORT = "— this answer was cut short before it finished —";

/** The steps of the last search on the page's timeline ("search:sent", "search:first"), where a
 *  benchmark finds where the wait for the hits went. */
function mark(step: string) {
  if (typeof performance === "undefined" || !performance.mark) return;
  if (step === "sent") for (const name of ["sent", "first"]) performance.clearMarks(`search:${name}`);
  performance.mark(`search:${step}`);
}

export function useSearch() {
  const { notebook } = useNotebookActions();
  const [searchQuery, setSearchQueryState] = useState("");
  const queryRef = useRef("");
  const [hits, setHits] = useState<ShownHits>(NO_HITS);
  /** The text whose hits are shown. */
  const [shownQuery, setShownQuery] = useState("");
  const [matches, setMatches] = useState(0);
  const [answer, setAnswer] = useState("");
  const [sources, setSources] = useState<string[]>([]);
  const [considered, setConsidered] = useState(0);
  const [narrowed, setNarrowed] = useState(false);
  const [asking, setAsking] = useState(0);
  const searchSeq = useRef(0);
  const [reader] = useState(() => new SearchReader());

  const setSearchQuery = (text: string) => {
    queryRef.current = text;
    setSearchQueryState(text);
    setAnswer("");
  };

  useEffect(() => {
    const query = searchQuery.trim();
    const seq = ++searchSeq.current;
    const current = () => seq === searchSeq.current;
    const show = (list: ShownHits) => {
      if (query) mark("first");
      setHits(list);
      setMatches(list.count);
      setShownQuery(query);
    };
    if (!query) {
      show(NO_HITS);
      return;
    }
    const timer = window.setTimeout(() => {
      // An answer for a text the box no longer holds is dropped rather than shown under it.
      mark("sent");
      reader.search(query, show, current).catch(() => current() && show(NO_HITS));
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
    /** The number of hits of the whole answer. */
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

// Text search over the notebook (debounced) and asking across the notes.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import * as records from "../records";
import { failureText } from "../shell/statusLine";
import type { SearchHit } from "../types";

export const SEARCH_DEBOUNCE_MS = 200;
export const CUT_SHORT = "— this answer was cut short before it finished —";

export function useSearch(options: {
  currentSpace: string | null;
  /** Sends the open note's pending edit, so that the notes asked about are the ones shown. */
  flushPendingSave: () => Promise<boolean> | null;
}) {
  const [searchQuery, setSearchQueryState] = useState("");
  const queryRef = useRef("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [answer, setAnswer] = useState("");
  const [sources, setSources] = useState<string[]>([]);
  const [considered, setConsidered] = useState(0);
  const [narrowed, setNarrowed] = useState(false);
  const [asking, setAsking] = useState(0);
  const searchSeq = useRef(0);

  const setSearchQuery = (text: string) => {
    queryRef.current = text;
    setSearchQueryState(text);
    setAnswer("");
  };

  useEffect(() => {
    const query = searchQuery.trim();
    const seq = ++searchSeq.current;
    if (!query) {
      setHits([]);
      return;
    }
    const timer = window.setTimeout(() => {
      // An answer for a text the box no longer holds is dropped rather than shown under it.
      invoke("search_notes", { query }).then(
        (value) => seq === searchSeq.current && setHits(records.searchHits(value)),
        () => seq === searchSeq.current && setHits([]),
      );
    }, SEARCH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [searchQuery]);

  const askAcrossNotes = async (everything: boolean) => {
    const query = queryRef.current.trim();
    if (!query) return;
    setAsking((n) => n + 1);
    setAnswer("");
    setSources([]);
    setNarrowed(false);
    const pending = options.flushPendingSave();
    if (pending) await pending;
    try {
      const value = records.askAnswer(
        await invoke("ask_notes", {
          query,
          space: everything ? null : options.currentSpace,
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

  return {
    searchQuery,
    setSearchQuery,
    hits,
    answer,
    sources,
    considered,
    narrowed,
    asking: asking > 0,
    askAcrossNotes,
  };
}

export type Search = ReturnType<typeof useSearch>;

// Pulling contacts, tasks and deal signals out of the call, sending the contacts to the CRM,
// and drafting a quote for a deal signal.
import { useRef, useState } from "react";
import { errorText } from "../bridge";
import { call } from "../commands";
import { useNotebookActions } from "../notes/NotebookProvider";
import { useAppState } from "../shell/appState";
import { failureText } from "../shell/statusLine";
import {
  entityNames,
  quoteContact,
  quoteFailure,
  quoteResultFrom,
  readExtraction,
  sendResultText,
  type DealSignal,
  type Extraction,
  type QuoteDraft,
  type QuoteResult,
} from "./extraction";

export const NOTHING_TO_EXTRACT =
  "Nothing to extract yet — capture a meeting (Start listening) or write some notes first, then I’ll pull out the contacts, tasks & deals.";

export interface ExtractionOptions {
  transcript: string;
  cleanNotes: string;
  loadEntities: () => Promise<unknown>;
}

/** Extracts from the call and the notebook's open note; the names found are stored on that note. */
export function useExtraction(options: ExtractionOptions) {
  const { setStatusMessage, beginAction, openCallPanel, authStatus } = useAppState();
  const { notebook } = useNotebookActions();
  const [extraction, setExtraction] = useState<Extraction | null>(null);
  const [extracting, setExtractingState] = useState(false);
  const [creatingContacts, setCreatingContacts] = useState(false);
  const [sendResult, setSendResult] = useState("");
  const [draftingSignal, setDraftingSignal] = useState<string | null>(null);
  const [quoteResult, setQuoteResult] = useState<QuoteResult | null>(null);
  const [quotePreview, setQuotePreview] = useState<QuoteDraft | null>(null);
  const extractingNow = useRef(false);
  const opts = useRef(options);
  opts.current = options;
  // The send's answer names the workspace that is current when it arrives.
  const orgName = useRef(authStatus.orgName);
  orgName.current = authStatus.orgName;

  const setExtracting = (on: boolean) => {
    extractingNow.current = on;
    setExtractingState(on);
  };

  const extractFromCall = async () => {
    const o = opts.current;
    if (extractingNow.current) return;
    openCallPanel("send");
    const target = notebook.currentNoteIdRef.current;
    const scratch = notebook.currentMarkdown();
    const { transcript, cleanNotes } = o;
    if (transcript.trim() === "" && cleanNotes.trim() === "" && scratch.trim() === "") {
      setStatusMessage(NOTHING_TO_EXTRACT);
      return;
    }
    setExtracting(true);
    setExtraction(null);
    setSendResult("");
    const status = beginAction();
    try {
      const found = readExtraction(await call("extract_entities", { scratch, transcript, notes: cleanNotes }));
      setExtraction(found);
      openCallPanel("send");
      const names = entityNames(found);
      // The names belong to the note that was open when the extraction began.
      if (target !== null && names.length > 0) {
        await call("save_note_entities", { id: target, entities: names }).catch(() => {});
        await notebook.reloadNotes().catch(() => {});
      }
    } catch (error) {
      status.fail(error, "extract: ");
    }
    setExtracting(false);
  };

  const confirmAndCreate = async () => {
    if (extraction === null || creatingContacts) return;
    setCreatingContacts(true);
    setSendResult("");
    try {
      const answer = await call("send_to_lf", { entities: extraction });
      setSendResult(sendResultText(answer, orgName.current));
      void opts.current.loadEntities().catch(() => {});
    } catch (error) {
      setSendResult(failureText(error));
    }
    setCreatingContacts(false);
  };

  const draftQuoteFor = async (signal: DealSignal) => {
    if (draftingSignal !== null) return;
    setDraftingSignal(signal.summary);
    setQuoteResult(null);
    const { cleanNotes, transcript } = opts.current;
    try {
      const answer = await call("draft_quote", {
        contact: quoteContact(extraction),
        dealSignal: signal,
        notes: cleanNotes,
        transcript,
      });
      setQuoteResult(quoteResultFrom(answer));
    } catch (error) {
      setQuoteResult(quoteFailure(errorText(error)));
    }
    setDraftingSignal(null);
  };

  return {
    extraction,
    extracting,
    isExtracting: () => extractingNow.current,
    creatingContacts,
    sendResult,
    draftingSignal,
    quoteResult,
    quotePreview,
    setQuotePreview,
    extractFromCall,
    confirmAndCreate,
    draftQuoteFor,
    clearExtraction: () => {
      setExtraction(null);
      setSendResult("");
    },
    /** Entering or leaving the demo starts the call's results afresh. */
    resetExtraction: () => {
      setExtraction(null);
      setQuoteResult(null);
      setQuotePreview(null);
      setSendResult("");
    },
  };
}

export type ExtractionPanel = ReturnType<typeof useExtraction>;

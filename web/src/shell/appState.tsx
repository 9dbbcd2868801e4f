// The state the whole page shares: the status line (whose word it shows: statusLine.ts), the
// account's auth status and the sign-in screen, and the call panel with its open tab. Hooks and
// panels take it from here with useAppState() instead of having each piece handed down through
// their options. Every routine in it keeps its identity for the page's life, so a hook may call
// one from a timer, an event listener or a late answer.
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";
import { call } from "../commands";
import * as records from "../records";
import { SIGNED_OUT, type AuthStatus } from "../types";
import { failureText, StatusOrder, type StatusVoice } from "./statusLine";

export type CallPanelTab = "transcript" | "notes" | "send" | "meeting";

export interface AppState {
  statusMessage: string;
  /** Says a message now, as an action of its own. */
  setStatusMessage: (text: string) => void;
  /** Reports a failure now, as an action of its own ("❌ ", `what`, the error's text). */
  reportFailure: (error: unknown, what?: string) => void;
  /** Begins an action whose messages come over time (after an answer, step by step): they
   *  reach the status row only while no action begun later has said something. */
  beginAction: () => StatusVoice;
  /** Empties the status row (its × button). */
  dismissStatus: () => void;
  /** Empties the status row when it still shows `text`. */
  withdrawStatus: (text: string) => void;

  authStatus: AuthStatus;
  /** False until the first read of the auth status has answered. */
  authLoaded: boolean;
  loadAuthStatus: () => Promise<void>;
  signInOpen: boolean;
  setSignInOpen: (open: boolean) => void;
  /** Says that `label` needs a workspace; opens the sign-in screen unless the demo is running. */
  promptSignIn: (label: string) => void;

  callPanelOpen: boolean;
  callPanelTab: CallPanelTab;
  /** Opens the call panel, on `tab` when one is given, else on the tab it had. */
  openCallPanel: (tab?: CallPanelTab) => void;
  setCallPanelTab: (tab: CallPanelTab) => void;
  closeCallPanel: () => void;
}

const AppStateContext = createContext<AppState | null>(null);

/** The state's routines: none reads a render's values, so they are made once. */
type AppRoutines = Omit<
  AppState,
  "statusMessage" | "authStatus" | "authLoaded" | "signInOpen" | "callPanelOpen" | "callPanelTab"
>;

export function AppStateProvider(props: { children: ReactNode }) {
  const [statusMessage, setStatusState] = useState("");
  const [authStatus, setAuthStatusState] = useState<AuthStatus>(SIGNED_OUT);
  const [authLoaded, setAuthLoaded] = useState(false);
  const [signInOpen, setSignInOpen] = useState(false);
  const [callPanelOpen, setCallPanelOpen] = useState(false);
  const [callPanelTab, setCallPanelTab] = useState<CallPanelTab>("transcript");

  const [routines] = useState((): AppRoutines => {
    const order = new StatusOrder();
    // The auth status as last read, for the routines that decide by it.
    let authNow: AuthStatus = SIGNED_OUT;

    const beginAction = (): StatusVoice => {
      const id = order.begin();
      const say = (text: string) => {
        if (order.speak(id)) setStatusState(text);
      };
      return { say, fail: (error, what) => say(failureText(error, what)) };
    };
    const setStatusMessage = (text: string) => beginAction().say(text);

    const loadAuthStatus = async () => {
      try {
        const status = records.authStatus(await call("get_auth"));
        if (status) {
          authNow = status;
          setAuthStatusState(status);
        }
      } catch {
        /* stays signed out */
      }
      setAuthLoaded(true);
    };

    const promptSignIn = (label: string) => {
      if (authNow.demo) {
        setStatusMessage(`${label} isn't part of the demo — it needs a Lumenfold workspace. Sign in to use it.`);
      } else {
        setStatusMessage(`${label} needs a Lumenfold workspace — sign in to use it.`);
        setSignInOpen(true);
      }
    };

    return {
      setStatusMessage,
      reportFailure: (error, what) => beginAction().fail(error, what),
      beginAction,
      dismissStatus: () => setStatusState(""),
      withdrawStatus: (text) => setStatusState((current) => (current === text ? "" : current)),
      loadAuthStatus,
      setSignInOpen,
      promptSignIn,
      openCallPanel: (tab) => {
        if (tab) setCallPanelTab(tab);
        setCallPanelOpen(true);
      },
      setCallPanelTab,
      closeCallPanel: () => setCallPanelOpen(false),
    };
  });

  const value = useMemo<AppState>(
    () => ({ ...routines, statusMessage, authStatus, authLoaded, signInOpen, callPanelOpen, callPanelTab }),
    [routines, statusMessage, authStatus, authLoaded, signInOpen, callPanelOpen, callPanelTab],
  );
  return <AppStateContext.Provider value={value}>{props.children}</AppStateContext.Provider>;
}

export function useAppState(): AppState {
  const state = useContext(AppStateContext);
  if (!state) throw new Error("useAppState needs an AppStateProvider above it");
  return state;
}

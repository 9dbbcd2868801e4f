// The state the whole page shares: the status line, the account's auth status and the sign-in
// screen, and the call panel with its open tab. Hooks and panels take it from here with
// useAppState() instead of having each piece handed down through their options. Every routine
// in it keeps its identity for the page's life, so a hook may call one from a timer, an event
// listener or a late answer.
import {
  createContext,
  useCallback,
  useContext,
  useMemo,
  useRef,
  useState,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from "react";
import { invoke } from "../bridge";
import * as records from "../records";
import { SIGNED_OUT, type AuthStatus } from "../types";

export type CallPanelTab = "transcript" | "notes" | "send" | "meeting";

export interface AppState {
  statusMessage: string;
  setStatusMessage: Dispatch<SetStateAction<string>>;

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

export function AppStateProvider(props: { children: ReactNode }) {
  const [statusMessage, setStatusMessage] = useState("");
  const [authStatus, setAuthStatusState] = useState<AuthStatus>(SIGNED_OUT);
  const authNow = useRef<AuthStatus>(SIGNED_OUT);
  const [authLoaded, setAuthLoaded] = useState(false);
  const [signInOpen, setSignInOpen] = useState(false);
  const [callPanelOpen, setCallPanelOpen] = useState(false);
  const [callPanelTab, setCallPanelTab] = useState<CallPanelTab>("transcript");

  const loadAuthStatus = useCallback(async () => {
    try {
      const status = records.authStatus(await invoke("get_auth"));
      if (status) {
        authNow.current = status;
        setAuthStatusState(status);
      }
    } catch {
      /* stays signed out */
    }
    setAuthLoaded(true);
  }, []);

  const promptSignIn = useCallback((label: string) => {
    if (authNow.current.demo) {
      setStatusMessage(`${label} isn't part of the demo — it needs a Lumenfold workspace. Sign in to use it.`);
    } else {
      setStatusMessage(`${label} needs a Lumenfold workspace — sign in to use it.`);
      setSignInOpen(true);
    }
  }, []);

  const openCallPanel = useCallback((tab?: CallPanelTab) => {
    if (tab) setCallPanelTab(tab);
    setCallPanelOpen(true);
  }, []);
  const closeCallPanel = useCallback(() => setCallPanelOpen(false), []);

  const value = useMemo<AppState>(
    () => ({
      statusMessage,
      setStatusMessage,
      authStatus,
      authLoaded,
      loadAuthStatus,
      signInOpen,
      setSignInOpen,
      promptSignIn,
      callPanelOpen,
      callPanelTab,
      openCallPanel,
      setCallPanelTab,
      closeCallPanel,
    }),
    [statusMessage, authStatus, authLoaded, signInOpen, callPanelOpen, callPanelTab, loadAuthStatus, promptSignIn, openCallPanel, closeCallPanel],
  );
  return <AppStateContext.Provider value={value}>{props.children}</AppStateContext.Provider>;
}

export function useAppState(): AppState {
  const state = useContext(AppStateContext);
  if (!state) throw new Error("useAppState needs an AppStateProvider above it");
  return state;
}

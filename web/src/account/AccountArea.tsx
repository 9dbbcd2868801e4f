// The account end of the top bar: the demo pill, the Time chip with the account menu, or the
// "Sign in" chip, by the sign-in state.
import type { ReactNode } from "react";
import type { AuthStatus } from "../types";
import { AccountSwitcher } from "./AccountSwitcher";

export const DEMO_PILL_TIP =
  "Demo workspace: invented clients, a sample call, nothing sent anywhere. Click to leave — everything it made is deleted.";

export function AccountArea(props: {
  auth: AuthStatus;
  timeChip: ReactNode;
  onLeaveDemo: (openSignIn: boolean) => void;
  onSignIn: () => void;
  onChanged: () => Promise<void>;
  onBeforeChange: () => Promise<void>;
}) {
  const { auth } = props;
  if (auth.demo) {
    return (
      <>
        <button className="hotkey-chip demo-pill" title={DEMO_PILL_TIP} onClick={() => props.onLeaveDemo(false)}>
          Demo · Leave
        </button>
        <button className="hotkey-chip" onClick={() => props.onLeaveDemo(true)}>
          Sign in
        </button>
      </>
    );
  }
  if (auth.signedIn) {
    return (
      <>
        {props.timeChip}
        <AccountSwitcher
          auth={auth}
          onChanged={props.onChanged}
          onBeforeChange={props.onBeforeChange}
          onAddAccount={props.onSignIn}
        />
      </>
    );
  }
  return (
    <button className="hotkey-chip" title="Sign in to send notes to a Lumenfold workspace" onClick={props.onSignIn}>
      Sign in
    </button>
  );
}

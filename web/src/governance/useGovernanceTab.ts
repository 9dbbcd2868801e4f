// Whether the side rail offers the Meeting tab: asked of the service whenever the signed-in
// account or its workspace changes.
import { useEffect, useState } from "react";
import { call } from "../commands";
import type { AuthStatus } from "../types";

export function useGovernanceTab(auth: AuthStatus): boolean {
  const [enabled, setEnabled] = useState(false);
  useEffect(() => {
    // Signed out or in the demo there is no workspace whose plan could include it.
    if (!auth.email) {
      setEnabled(false);
      return;
    }
    let live = true;
    call("governance_meetings").then(
      (a) =>
        live &&
        setEnabled(!!a && typeof a === "object" && (a as { governanceEnabled?: unknown }).governanceEnabled === true),
      () => live && setEnabled(false),
    );
    return () => {
      live = false;
    };
  }, [auth.email, auth.orgId]);
  return enabled;
}

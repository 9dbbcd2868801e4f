// The account chip of the top bar and its menu: every signed-in account with its workspaces.
import { useEffect, useRef, useState } from "react";
import { call } from "../commands";
import type { AuthStatus } from "../types";
import { accountInitials } from "./accountInitials";
import "./account.css";

export function AccountSwitcher(props: {
  auth: AuthStatus;
  onChanged: () => Promise<void> | void;
  onBeforeChange: () => Promise<void>;
  onAddAccount: () => void;
}) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const root = useRef<HTMLDivElement>(null);
  const { auth } = props;

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const run = async (body: () => Promise<void>) => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    try {
      await body();
    } catch {
      /* the sequence stops where it failed; nothing is reloaded */
    }
    busyNow.current = false;
    setBusy(false);
  };

  const chooseWorkspace = (email: string, orgId: string) => {
    if (busyNow.current) return;
    if (email === auth.email && orgId === auth.orgId) {
      setOpen(false);
      return;
    }
    void run(async () => {
      if (email !== auth.email) {
        await props.onBeforeChange();
        await call("switch_account", { email });
      }
      await call("set_active_org", { orgId });
      await props.onChanged();
    }).then(() => setOpen(false));
  };

  const signOut = (email: string) =>
    void run(async () => {
      if (email === auth.email) await props.onBeforeChange();
      await call("remove_account", { email });
      await props.onChanged();
    });

  const label = auth.orgName || auth.email || "Account";
  return (
    <div className="acct-wrap" ref={root}>
      <button className="hotkey-chip acct-chip" title="Switch account or workspace" onClick={() => setOpen((o) => !o)}>
        <span className="acct-avatar">{accountInitials(auth.email)}</span>
        <span className="acct-label">{label}</span>
        <span className="acct-caret">▾</span>
      </button>
      {open && (
        <div className="acct-menu" role="menu">
          {auth.accounts.map((account) => (
            <div className="acct-account" key={account.email}>
              <div className="acct-head">
                <span className="acct-avatar lg">{accountInitials(account.email)}</span>
                <span className="acct-email" title={account.email}>
                  {account.email}
                </span>
                <button
                  className="acct-signout"
                  title="Sign out this account"
                  disabled={busy}
                  onClick={() => signOut(account.email)}
                >
                  Sign out
                </button>
              </div>
              {account.orgs.length === 0 ? (
                <div className="acct-none">No workspaces yet</div>
              ) : (
                account.orgs.map((org) => {
                  const active = account.email === auth.email && org.id === auth.orgId;
                  return (
                    <button
                      key={org.id}
                      role="menuitem"
                      className={active ? "acct-org active" : "acct-org"}
                      disabled={busy}
                      onClick={() => chooseWorkspace(account.email, org.id)}
                    >
                      <span className="acct-check">{active ? "✓" : ""}</span>
                      <span className="acct-org-name">{org.name}</span>
                      {org.role && <span className="acct-org-role">{org.role}</span>}
                    </button>
                  );
                })
              )}
            </div>
          ))}
          <button
            className="acct-add"
            disabled={busy}
            onClick={() => {
              setOpen(false);
              props.onAddAccount();
            }}
          >
            + Add account
          </button>
        </div>
      )}
    </div>
  );
}

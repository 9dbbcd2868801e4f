// The full-window sign-in: e-mail, the six-digit code, then the workspace when there are several.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { invoke } from "../bridge";
import { useEscape } from "../shell/Overlay";
import type { Org } from "../types";
import { BrandMark, Wordmark } from "./BrandMark";
import { readLastEmail, storeLastEmail } from "./lastEmail";
import { LoginPhrases } from "./LoginPhrases";
import { backspaceInBox, CODE_LENGTH, pastedCode, typeIntoBox } from "./otpCode";
import "./account.css";

export const PRIVACY_URL = "https://lumenfold.com/legal/privacy-policy";

type Step = "email" | "code" | "org";

function readOrgs(value: unknown): Org[] {
  const orgs = value && typeof value === "object" ? (value as { orgs?: unknown }).orgs : undefined;
  if (!Array.isArray(orgs)) return [];
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return orgs
    .filter((o) => o && typeof o === "object")
    .map((o) => ({ id: text(o.id), name: text(o.name), role: text(o.role) }));
}

export function SignInScreen(props: {
  /** Sign-in finished (the account is stored and active). */
  onDone: () => void;
  /** Closed without finishing (the cancel link or Escape). After a good code at the workspace
   *  step the account is already active on the native side; the page shows it at its next
   *  read of the sign-in status. */
  onCancel: () => void;
  onDemo: () => void;
  /** Runs before the code is checked: a good code changes the notebook folder. */
  onBeforeVerify?: () => Promise<void>;
}) {
  const [step, setStep] = useState<Step>("email");
  useEscape(props.onCancel);
  const [email, setEmail] = useState(readLastEmail);
  const [code, setCode] = useState("");
  const [orgs, setOrgs] = useState<Org[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const emailInput = useRef<HTMLInputElement>(null);
  // Synchronous mirrors: a paste and a keystroke in the same frame must not both start a check.
  const busyNow = useRef(false);

  const setBusyBoth = (on: boolean) => {
    busyNow.current = on;
    setBusy(on);
  };
  const focusBox = (i: number, ms = 0) => window.setTimeout(() => boxes.current[i]?.focus(), ms);

  useEffect(() => {
    if (step === "email") emailInput.current?.focus();
    if (step === "code") boxes.current[0]?.focus();
  }, [step]);

  const sendCode = async () => {
    const address = email.trim();
    if (!address || busyNow.current) return;
    setError("");
    setBusyBoth(true);
    try {
      await invoke("quillary_send_code", { email: address });
      storeLastEmail(address);
      setCode("");
      setStep("code");
      focusBox(0, 80);
    } catch (e) {
      setError(String(e));
    }
    setBusyBoth(false);
  };

  const verify = async (given?: string) => {
    const digits = (given ?? code).trim();
    if (digits.length < CODE_LENGTH || busyNow.current) return;
    setError("");
    setBusyBoth(true);
    try {
      await props.onBeforeVerify?.();
    } catch {
      /* the save reports its own failure */
    }
    let answer: unknown;
    try {
      answer = await invoke("quillary_verify", { email: email.trim(), code: digits });
    } catch (e) {
      setError(String(e));
      setCode("");
      focusBox(0, 40);
      setBusyBoth(false);
      return;
    }
    const offered = readOrgs(answer);
    if (offered.length <= 1) {
      props.onDone();
      return;
    }
    setOrgs(offered);
    setStep("org");
    setBusyBoth(false);
  };

  const chooseOrg = async (id: string) => {
    if (busyNow.current) return;
    setBusyBoth(true);
    try {
      await invoke("set_active_org", { orgId: id });
      props.onDone();
      return;
    } catch (e) {
      setError(String(e));
    }
    setBusyBoth(false);
  };

  const onBoxChange = (i: number, value: string) => {
    const typed = typeIntoBox(code, i, value);
    if (!typed) return;
    setCode(typed.code);
    if (typed.focus !== null) boxes.current[typed.focus]?.focus();
    if (typed.code.length === CODE_LENGTH) void verify(typed.code);
  };

  const onBoxKey = (i: number, e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Backspace") return;
    const next = backspaceInBox(code, i);
    setCode(next.code);
    if (next.focus !== null) boxes.current[next.focus]?.focus();
  };

  const onPaste = (e: ClipboardEvent<HTMLDivElement>) => {
    const digits = pastedCode(e.clipboardData.getData("text"));
    if (!digits) return;
    e.preventDefault();
    setCode(digits);
    if (digits.length === CODE_LENGTH) void verify(digits);
    else boxes.current[Math.min(digits.length, CODE_LENGTH - 1)]?.focus();
  };

  const openPrivacy = () => void invoke("plugin:opener|open_url", { url: PRIVACY_URL }).catch(() => {});

  return (
    <div className="app login-screen">
      <LoginPhrases />
      <div className="login-card">
        <BrandMark />
        <Wordmark />
        <div className="login-product">Quillary</div>
        <div className="login-steps" key={step}>
          {step === "email" && (
            <>
              <h2>Welcome</h2>
              <p className="login-sub">Sign in with your email — we'll send a 6-digit code.</p>
              <input
                ref={emailInput}
                className="login-input"
                type="email"
                placeholder="you@yourcompany.com"
                value={email}
                disabled={busy}
                onChange={(e) => setEmail(e.target.value)}
                onKeyDown={(e) => e.key === "Enter" && void sendCode()}
              />
              <button className="login-btn" disabled={busy || email.trim() === ""} onClick={() => void sendCode()}>
                {busy ? "Sending…" : "Continue"}
              </button>
              <button className="login-demo" disabled={busy} onClick={props.onDemo}>
                No account? Look around a demo first
              </button>
            </>
          )}
          {step === "code" && (
            <>
              <h2>Check your email</h2>
              <p className="login-sub">
                We sent a code to <b>{email}</b>
              </p>
              <div className="otp-row" onPaste={onPaste}>
                {Array.from({ length: CODE_LENGTH }, (_, i) => (
                  <input
                    key={i}
                    ref={(el) => {
                      boxes.current[i] = el;
                    }}
                    className={i < code.length ? "otp-box filled" : "otp-box"}
                    inputMode="numeric"
                    autoComplete="one-time-code"
                    aria-label={`Digit ${i + 1}`}
                    value={code[i] ?? ""}
                    disabled={busy}
                    onChange={(e) => onBoxChange(i, e.target.value)}
                    onKeyDown={(e) => onBoxKey(i, e)}
                  />
                ))}
              </div>
              <p className="login-hint">{busy ? "Verifying…" : "Enter the 6-digit code"}</p>
              <button
                className="login-link"
                disabled={busy}
                onClick={() => {
                  setStep("email");
                  setCode("");
                  setError("");
                }}
              >
                ← use a different email
              </button>
            </>
          )}
          {step === "org" && (
            <>
              <h2>Choose a workspace</h2>
              <p className="login-sub">You're in a few — pick one for Quillary.</p>
              {orgs.map((org) => (
                <button key={org.id} className="login-org" disabled={busy} onClick={() => void chooseOrg(org.id)}>
                  <span>{org.name}</span>
                  <span className="login-org-role">{org.role}</span>
                </button>
              ))}
            </>
          )}
        </div>
        {error && <div className="login-error">{error}</div>}
        <button className="login-link login-cancel" onClick={props.onCancel}>
          Cancel — back to Quillary
        </button>
        <div className="login-terms">
          Your audio is transcribed on-device and never uploaded.{" "}
          <button className="login-terms-link" onClick={openPrivacy}>
            Privacy
          </button>
        </div>
      </div>
    </div>
  );
}

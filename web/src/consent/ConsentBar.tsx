// The consent row under the top bar: the rule in force, and where everyone must agree, the box
// that confirms they know.
import { useEffect, useRef, useState } from "react";
import { consentRules, headsUpText, type ConsentRule } from "./consentRules";

export const HEADS_UP_COPIED = "✓ Copied — paste it to everyone on the call";
export const HEADS_UP_BLOCKED = "Couldn't copy — clipboard blocked";
const COPY_NOTE_MS = 3000;

/** Writes the heads-up to the clipboard; answers whether it went there. */
export async function copyHeadsUp(): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(headsUpText);
    return true;
  } catch {
    return false;
  }
}

// "Copy a heads-up" and the short line that says whether it worked. The line floats under the
// button, so the consent row keeps its shape while it shows.
function CopyHeadsUp() {
  const [note, setNote] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = async () => {
    const copied = await copyHeadsUp();
    window.clearTimeout(timer.current);
    setNote(copied ? HEADS_UP_COPIED : HEADS_UP_BLOCKED);
    timer.current = window.setTimeout(() => setNote(null), COPY_NOTE_MS);
  };
  return (
    <span className="consent-copy">
      <button className="consent-undo" title={headsUpText} onClick={() => void copy()}>
        Copy a heads-up
      </button>
      {note && (
        <span className="consent-copied" role="status">
          {note}
        </span>
      )}
    </span>
  );
}

function Location(props: { jurisdiction: ConsentRule; onChoose: (code: string) => void }) {
  return (
    <span className="consent-loc">
      {"📍 "}
      <select
        className="consent-select"
        title="Change location — sets the consent rule"
        value={props.jurisdiction.code}
        onChange={(e) => props.onChoose(e.target.value)}
        // As wide as the name shown, so the row does not jump when the choice changes.
        style={{ width: `${props.jurisdiction.name.length + 2.5}ch` }}
      >
        {consentRules.map((r) => (
          <option key={r.code} value={r.code}>
            {r.name}
          </option>
        ))}
      </select>
    </span>
  );
}

export function ConsentBar(props: {
  jurisdiction: ConsentRule;
  onChooseJurisdiction: (code: string) => void;
  consentConfirmed: boolean;
  onConfirm: (confirmed: boolean) => void;
}) {
  const { jurisdiction, consentConfirmed } = props;
  const location = <Location jurisdiction={jurisdiction} onChoose={props.onChooseJurisdiction} />;

  if (jurisdiction.allParty && !consentConfirmed) {
    return (
      <div className="consent slim all attn-row">
        {location}
        <span className="consent-pill warn">All-party consent</span>
        <span className="consent-rule-inline">Everyone must agree before you record.</span>
        <span className="consent-spacer" />
        <label className="consent-ack attn">
          <input type="checkbox" checked={false} onChange={(e) => props.onConfirm(e.target.checked)} />
          Everyone here knows I'm using an AI notetaker
        </label>
        <CopyHeadsUp />
      </div>
    );
  }

  return (
    <div className={`consent slim ${jurisdiction.allParty ? "all" : "one"}`}>
      {location}
      {jurisdiction.allParty ? (
        <span className="consent-pill warn">All-party consent</span>
      ) : (
        <span className="consent-pill ok">One-party consent</span>
      )}
      {jurisdiction.allParty && (
        <>
          <span className="consent-ok-txt">✓ Consent confirmed</span>
          <button className="consent-undo" onClick={() => props.onConfirm(false)}>
            change
          </button>
        </>
      )}
      <span className="consent-spacer" />
    </div>
  );
}

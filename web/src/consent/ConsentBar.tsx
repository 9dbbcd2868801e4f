// The consent row under the top bar: the rule in force, and where everyone must agree, the box
// that confirms they know.
import { consentRules, headsUpText, type ConsentRule } from "./consentRules";

function copyHeadsUp() {
  // A refused clipboard changes nothing and says nothing; the user can still type the sentence.
  try {
    void navigator.clipboard.writeText(headsUpText).catch(() => {});
  } catch {
    /* no clipboard in this context */
  }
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
        <button className="consent-undo" title={headsUpText} onClick={copyHeadsUp}>
          Copy a heads-up
        </button>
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

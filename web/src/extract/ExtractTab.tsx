// The call panel's extraction: what was found in the call, the send to the CRM, and quotes.
import { invoke } from "../bridge";
import { contactDetail, countLine, signalDetail, taskDetail } from "./extraction";
import type { ExtractionPanel } from "./useExtraction";

/** A result that lands below the panel's fold is scrolled into sight, so the click that asked
 *  for it visibly did something. */
const bringIntoView = (el: HTMLElement | null) => el?.scrollIntoView?.({ block: "nearest" });

function openInBrowser(url: string) {
  void invoke("plugin:opener|open_url", { url }).catch(() => {});
}

function Found(props: { x: ExtractionPanel }) {
  const { x } = props;
  const e = x.extraction!;
  return (
    <div className="panel lfpanel">
      <div className="panel-head">
        <h3>From this call</h3>
        <span className="panel-actions">
          <button
            className="panel-clear"
            title="Re-run the extraction on this note"
            disabled={x.extracting}
            onClick={() => void x.extractFromCall()}
          >
            {x.extracting ? "…" : "Re-extract"}
          </button>
          <button className="panel-clear" title="Clear" onClick={x.clearExtraction}>
            Clear
          </button>
        </span>
      </div>
      <div className="found">{countLine(e)}</div>
      {e.contacts.length > 0 && (
        <>
          <div className="grp-h">Contacts</div>
          {e.contacts.map((c, i) => (
            <div className="ent" key={i}>
              <div className="ent-t">{c.name !== "" ? c.name : "(unnamed)"}</div>
              {contactDetail(c) !== "" && <div className="ent-s">{contactDetail(c)}</div>}
              {c.context !== "" && <div className="ent-c">{c.context}</div>}
            </div>
          ))}
        </>
      )}
      {e.tasks.length > 0 && (
        <>
          <div className="grp-h">Action items</div>
          {e.tasks.map((t, i) => (
            <div className="ent" key={i}>
              <div className="ent-t">{t.title}</div>
              {taskDetail(t) !== "" && <div className="ent-s">{taskDetail(t)}</div>}
            </div>
          ))}
        </>
      )}
      {e.deal_signals.length > 0 && (
        <>
          <div className="grp-h">Opportunities</div>
          {e.deal_signals.map((d, i) => (
            <div className="ent ent-row" key={i}>
              <div className="ent-main">
                <div className="ent-t">{d.summary}</div>
                {signalDetail(d) !== "" && <div className="ent-s">{signalDetail(d)}</div>}
              </div>
              <button
                className="btn ghost sm"
                title="Turn this into a draft quote in Lumenfold"
                disabled={x.draftingSignal !== null}
                onClick={() => void x.draftQuoteFor(d)}
              >
                {x.draftingSignal === d.summary ? "Drafting…" : "Draft a quote"}
              </button>
            </div>
          ))}
          {x.quoteResult && (
            <div className="landed quote-landed" ref={bringIntoView}>
              {x.quoteResult.text}
              {x.quoteResult.demoQuote && (
                <>
                  {" "}
                  <button className="link-btn" onClick={() => x.setQuotePreview(x.quoteResult!.demoQuote!)}>
                    Review it →
                  </button>
                </>
              )}
              {x.quoteResult.url && (
                <>
                  {" "}
                  <button className="link-btn" onClick={() => openInBrowser(x.quoteResult!.url!)}>
                    Review it →
                  </button>
                </>
              )}
            </div>
          )}
        </>
      )}
      <div className="lfconfirm">
        <button
          className="btn lf sm"
          disabled={x.creatingContacts || e.contacts.length === 0}
          onClick={() => void x.confirmAndCreate()}
        >
          {x.creatingContacts ? "Creating…" : "Confirm & create"}
        </button>
        {x.sendResult !== "" && <span className="landed">{x.sendResult}</span>}
      </div>
      <div className="rail-hint">Updates existing contacts — won't create duplicates if you re-send.</div>
    </div>
  );
}

export function ExtractTab(props: {
  x: ExtractionPanel;
  canUseOnline: boolean;
  nothingYet: boolean;
  onSignIn: () => void;
  onEnterDemo: () => void;
}) {
  if (props.x.extraction) return <Found x={props.x} />;
  return (
    <div className="panel">
      <div className="panel-head">
        <h3>Send to Lumenfold</h3>
      </div>
      {props.canUseOnline && props.nothingYet && (
        <>
          <div className="rail-hint">Nothing to extract yet. First:</div>
          <ol className="rail-steps">
            <li>
              <b>Start listening</b> to capture a meeting (or type notes in the notebook)
            </li>
            <li>
              <b>Fuse notes</b> to clean it up
            </li>
            <li>
              then <b>Send to Lumenfold</b> — I’ll pull out the contacts, tasks &amp; deals
            </li>
          </ol>
        </>
      )}
      {props.canUseOnline && !props.nothingYet && (
        <div className="rail-hint">
          Ready — hit <b>“→ Send to Lumenfold”</b> (top right) to pull the contacts, tasks &amp; deals out of this note.
        </div>
      )}
      {!props.canUseOnline && (
        <>
          <div className="rail-hint">
            Your notes stay on this machine. A Lumenfold workspace is what turns them into work:
          </div>
          <ol className="rail-steps">
            <li>
              <b>Contacts</b> kept up to date, not duplicated
            </li>
            <li>
              <b>Action items</b> picked out of the call for you
            </li>
            <li>
              <b>A draft quote</b>, when the meeting called for one
            </li>
          </ol>
          <div className="lfconfirm">
            <button className="btn lf sm" onClick={props.onSignIn}>
              Sign in
            </button>
            <button className="btn ghost sm demo-try" onClick={props.onEnterDemo}>
              Or look around a demo first
            </button>
          </div>
        </>
      )}
    </div>
  );
}

// The demo's draft quote, shown over the page.
import { Overlay } from "../shell/Overlay";
import { formatAmount, type QuoteDraft } from "./extraction";

export function QuotePreview(props: { quote: QuoteDraft; onClose: () => void }) {
  const { quote } = props;
  return (
    <Overlay onClose={props.onClose}>
      <div className="shortcuts-panel quote-panel" role="dialog" aria-label="Draft quote">
        <div className="sp-head">
          <span>Draft quote</span>
          <button className="sp-close" title="Close" aria-label="Close" onClick={props.onClose}>
            ×
          </button>
        </div>
        <div className="quote-demo-note">
          Demo preview. In a workspace this opens in Lumenfold as a draft for you to check, change and send.
        </div>
        <div className="quote-title">{quote.title}</div>
        <div className="quote-client">For {quote.client}</div>
        <table className="quote-lines">
          <tbody>
            {quote.lines.map((line, i) => (
              <tr key={`l${i}`}>
                <td>{line.item}</td>
                <td className="amt">{formatAmount(line.amount)}</td>
              </tr>
            ))}
            <tr className="quote-total">
              <td>Total</td>
              <td className="amt">{formatAmount(quote.total)}</td>
            </tr>
            {quote.optional.map((line, i) => (
              <tr className="quote-optional" key={`o${i}`}>
                <td>Optional: {line.item}</td>
                <td className="amt">
                  {formatAmount(line.amount)}/{line.per}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="rail-hint">{quote.note}</div>
      </div>
    </Overlay>
  );
}

import type { Visibility } from "./useTemplates";
import "./templates.css";

const CHOICES: { value: Visibility; title: string; line: string }[] = [
  { value: "org", title: "Your org", line: "Private — shared with your team" },
  { value: "community", title: "Community", line: "Public — anyone can discover & use it" },
];

export function SaveTemplateDialog(props: {
  name: string;
  visibility: Visibility;
  onName: (name: string) => void;
  onVisibility: (v: Visibility) => void;
  onClose: () => void;
  onSave: () => void;
}) {
  return (
    <div className="shortcuts-overlay" onClick={props.onClose}>
      <div className="shortcuts-panel save-tpl-panel" onClick={(e) => e.stopPropagation()}>
        <div className="sp-head">
          <h3>Save as template</h3>
          <button className="sp-close" aria-label="Close" onClick={props.onClose}>
            ×
          </button>
        </div>
        <p className="save-tpl-intro">Turn this note's structure into a reusable template.</p>
        <input
          className="notes-search save-tpl-name"
          placeholder="Template name…"
          autoFocus
          value={props.name}
          onChange={(e) => props.onName(e.target.value)}
        />
        <div className="save-tpl-choices" role="radiogroup">
          {CHOICES.map((c) => (
            <label key={c.value} className={props.visibility === c.value ? "save-tpl-vis active" : "save-tpl-vis"}>
              <input
                type="radio"
                name="save-tpl-vis"
                checked={props.visibility === c.value}
                onChange={() => props.onVisibility(c.value)}
              />
              <span className="save-tpl-vis-title">{c.title}</span>
              <span className="save-tpl-vis-line">{c.line}</span>
            </label>
          ))}
        </div>
        <div className="save-tpl-buttons">
          <button className="btn ghost sm" onClick={props.onClose}>
            Cancel
          </button>
          <button className="btn primary sm" onClick={props.onSave}>
            Save template
          </button>
        </div>
      </div>
    </div>
  );
}

import type { Templates, Visibility } from "./useTemplates";
import "./templates.css";

const CHOICES: { value: Visibility; title: string; line: string }[] = [
  { value: "org", title: "Your org", line: "Private — shared with your team" },
  { value: "community", title: "Community", line: "Public — anyone can discover & use it" },
];

/** The dialog that saves the open note as a template, over the templates' own state. */
export function SaveTemplateDialog({ templates }: { templates: Templates }) {
  const close = () => templates.setDialogOpen(false);
  return (
    <div className="shortcuts-overlay" onClick={close}>
      <div className="shortcuts-panel save-tpl-panel" onClick={(e) => e.stopPropagation()}>
        <div className="sp-head">
          <h3>Save as template</h3>
          <button className="sp-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        <p className="save-tpl-intro">Turn this note's structure into a reusable template.</p>
        <input
          className="notes-search save-tpl-name"
          placeholder="Template name…"
          autoFocus
          value={templates.name}
          onChange={(e) => templates.setName(e.target.value)}
        />
        <div className="save-tpl-choices" role="radiogroup">
          {CHOICES.map((c) => (
            <label key={c.value} className={templates.visibility === c.value ? "save-tpl-vis active" : "save-tpl-vis"}>
              <input
                type="radio"
                name="save-tpl-vis"
                checked={templates.visibility === c.value}
                onChange={() => templates.setVisibility(c.value)}
              />
              <span className="save-tpl-vis-title">{c.title}</span>
              <span className="save-tpl-vis-line">{c.line}</span>
            </label>
          ))}
        </div>
        <div className="save-tpl-buttons">
          <button className="btn ghost sm" onClick={close}>
            Cancel
          </button>
          <button className="btn primary sm" onClick={() => void templates.saveTemplate()}>
            Save template
          </button>
        </div>
      </div>
    </div>
  );
}

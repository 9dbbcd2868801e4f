import { builtinTemplates } from "./builtinTemplates";
import type { NoteTemplate } from "./useTemplates";
import "./templates.css";

const COMMUNITY_SHOWN = 8;

export function TemplateMenu(props: {
  tempHotkey: string;
  orgTemplates: NoteTemplate[];
  communityTemplates: NoteTemplate[];
  onClose: () => void;
  onTempNote: () => void;
  onApply: (template: { body: string; id?: string }) => void;
  onSaveAsTemplate: () => void;
}) {
  return (
    <>
      <div className="tmpl-backdrop" onClick={props.onClose} />
      <div className="tmpl-menu tmpl-menu-scroll" role="menu">
        <button
          title={`Self-destructs 30 min after you last touch it (${props.tempHotkey} from anywhere)`}
          onClick={() => {
            props.onClose();
            props.onTempNote();
          }}
        >
          💣 Temp note
        </button>
        <div className="menu-divider" />
        <div className="tmpl-menu-h">Templates</div>
        {builtinTemplates.map((t) => (
          <button
            key={t.key}
            className="tmpl-item"
            data-template={t.key}
            onClick={() => props.onApply({ body: t.body })}
          >
            {t.name}
          </button>
        ))}
        {props.orgTemplates.length > 0 && (
          <>
            <div className="tmpl-menu-h">Your org</div>
            {props.orgTemplates.map((t) => (
              <button key={t.id} className="tmpl-item tmpl-item-row" onClick={() => props.onApply(t)}>
                <span className="tmpl-name">{t.name}</span>
                {t.uses > 0 && <span className="tmpl-uses">{t.uses}×</span>}
              </button>
            ))}
          </>
        )}
        {props.communityTemplates.length > 0 && (
          <>
            <div className="tmpl-menu-h">Community</div>
            {props.communityTemplates.slice(0, COMMUNITY_SHOWN).map((t) => (
              <button key={t.id} className="tmpl-item tmpl-item-row" onClick={() => props.onApply(t)}>
                <span className="tmpl-name">{t.name}</span>
                <span className="tmpl-uses">{t.uses} uses</span>
              </button>
            ))}
          </>
        )}
        <div className="menu-divider" />
        <button
          className="tmpl-save"
          onClick={() => {
            props.onClose();
            props.onSaveAsTemplate();
          }}
        >
          + Save this note as a template…
        </button>
      </div>
    </>
  );
}

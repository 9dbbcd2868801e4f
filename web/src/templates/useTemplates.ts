// Templates of the service and of the page: loading the lists, starting a note from one, and
// publishing the open note as one.
import { useRef, useState } from "react";
import { call } from "../commands";
import { useNotebookActions } from "../notes/NotebookProvider";
import { useAppState } from "../shell/appState";
import { failureText } from "../shell/statusLine";

export interface NoteTemplate {
  id: string;
  name: string;
  body: string;
  uses: number;
}

export type Visibility = "org" | "community";

export const NOTHING_TO_SAVE = "Nothing to save yet — write or fuse some notes first.";
export const SAVED_COMMUNITY = "Published to the community gallery — others can now use it.";
export const SAVED_ORG = "Saved to your org templates — your team will see it.";
export const UNTITLED_TEMPLATE = "Untitled template";

export function readTemplates(value: unknown): NoteTemplate[] {
  if (!Array.isArray(value)) return [];
  const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
  return value
    .filter((t) => t && typeof t === "object")
    .map((t) => ({
      id: text(t.id),
      name: text(t.name),
      body: typeof t.body === "string" ? t.body : "",
      uses: typeof t.uses === "number" && Number.isFinite(t.uses) ? t.uses : 0,
    }));
}

export function useTemplates() {
  const { setStatusMessage, beginAction } = useAppState();
  const { notebook } = useNotebookActions();
  const [orgTemplates, setOrgTemplates] = useState<NoteTemplate[]>([]);
  const [communityTemplates, setCommunityTemplates] = useState<NoteTemplate[]>([]);
  const [menuOpen, setMenuOpen] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [name, setName] = useState("");
  const [visibility, setVisibility] = useState<Visibility>("org");
  // A second click while a note is being made from a template must not make a second note.
  const applying = useRef(false);
  const saving = useRef(false);

  const loadTemplates = async () => {
    let answer: unknown;
    try {
      answer = await call("list_templates");
    } catch {
      return;
    }
    const a = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
    setOrgTemplates(readTemplates(a.org));
    setCommunityTemplates(readTemplates(a.community));
  };

  const applyTemplate = async (template: { body: string; id?: string }) => {
    setMenuOpen(false);
    if (applying.current) return;
    applying.current = true;
    try {
      await notebook.newNoteFromMarkdown(template.body);
    } finally {
      applying.current = false;
    }
    if (template.id) {
      call("use_template", { id: template.id }).then(
        () => void loadTemplates(),
        () => {},
      );
    }
  };

  const saveTemplate = async () => {
    if (saving.current) return;
    const body = notebook.currentMarkdown();
    if (body.trim() === "") {
      setStatusMessage(NOTHING_TO_SAVE);
      return;
    }
    saving.current = true;
    const status = beginAction();
    const chosen = visibility;
    const args = {
      name: name.trim() || UNTITLED_TEMPLATE,
      description: "",
      category: "",
      body,
      visibility: chosen,
      authorName: "",
    };
    setDialogOpen(false);
    setName("");
    setVisibility("org");
    let message: string;
    try {
      await call("create_template", args);
      message = chosen === "community" ? SAVED_COMMUNITY : SAVED_ORG;
    } catch (e) {
      message = failureText(String(e));
    }
    saving.current = false;
    void loadTemplates();
    status.say(message);
  };

  return {
    orgTemplates,
    communityTemplates,
    menuOpen,
    setMenuOpen,
    dialogOpen,
    setDialogOpen,
    name,
    setName,
    visibility,
    setVisibility,
    loadTemplates,
    applyTemplate,
    saveTemplate,
  };
}

export type Templates = ReturnType<typeof useTemplates>;

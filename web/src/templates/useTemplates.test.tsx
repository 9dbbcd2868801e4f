// @vitest-environment jsdom
// Publishing the open note as a template, and starting notes from templates.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppState } from "../shell/appState";
import { createAppRoot, installFakeBridge, type BridgeCall, type FakeBridge } from "../testing/fakeBridge";
import { inNotebook } from "../testing/standInNotebook";
import { SaveTemplateDialog } from "./SaveTemplateDialog";
import { TemplateMenu } from "./TemplateMenu";
import { NOTHING_TO_SAVE, SAVED_COMMUNITY, useTemplates, type Templates } from "./useTemplates";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let api: Templates;
let markdown: string;
let status: string;
let made: string[];
let calls: BridgeCall[];
let bridge: FakeBridge;

function Harness() {
  status = useAppState().statusMessage;
  api = useTemplates();
  return api.dialogOpen ? <SaveTemplateDialog templates={api} /> : null;
}

const notebook = {
  newNoteFromMarkdown: async (md: string) => void made.push(md),
  currentMarkdown: () => markdown,
};

beforeEach(() => {
  markdown = "";
  status = "";
  made = [];
  bridge = installFakeBridge();
  calls = bridge.calls;
  host = document.createElement("div");
  root = createAppRoot(host);
  act(() => root.render(inNotebook({ notebook }, <Harness />)));
});
afterEach(() => act(() => root.unmount()));

const flush = async () => {
  for (let i = 0; i < 5; i++) await act(async () => {});
};

describe("saving a template", () => {
  it("refuses an empty note and keeps the dialog with its name", async () => {
    markdown = "  \n ";
    act(() => {
      api.setDialogOpen(true);
      api.setName("Weekly");
    });
    await act(() => api.saveTemplate());
    expect(status).toBe(NOTHING_TO_SAVE);
    expect(api.dialogOpen).toBe(true);
    expect(api.name).toBe("Weekly");
    expect(calls.some((c) => c.cmd === "create_template")).toBe(false);
  });

  it("sends the whole note under a default name, then resets the dialog", async () => {
    markdown = "# Retro\n\n## Went well\n";
    act(() => {
      api.setDialogOpen(true);
      api.setName("   ");
      api.setVisibility("community");
    });
    await act(() => api.saveTemplate());
    await flush();
    expect(calls.find((c) => c.cmd === "create_template")?.args).toEqual({
      name: "Untitled template",
      description: "",
      category: "",
      body: "# Retro\n\n## Went well\n",
      visibility: "community",
      authorName: "",
    });
    expect(status).toBe(SAVED_COMMUNITY);
    expect([api.dialogOpen, api.name, api.visibility]).toEqual([false, "", "org"]);
    expect(calls.filter((c) => c.cmd === "list_templates")).toHaveLength(1);
  });

  it("reports a refusal after ❌ and still closes the dialog", async () => {
    markdown = "# A";
    bridge.answer("create_template", () => Promise.reject("Not signed in."));
    act(() => api.setDialogOpen(true));
    await act(() => api.saveTemplate());
    expect(status).toBe("❌ Not signed in.");
    expect(api.dialogOpen).toBe(false);
  });
});

describe("the save dialog", () => {
  const press = (selector: string) => act(async () => (host.querySelector(selector) as HTMLElement).click());

  it("saves under the name typed and the visibility chosen", async () => {
    markdown = "# Retro";
    act(() => api.setDialogOpen(true));
    const input = host.querySelector<HTMLInputElement>(".save-tpl-name")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(input, "Weekly");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => host.querySelectorAll<HTMLInputElement>("input[type=radio]")[1].click());
    expect([api.name, api.visibility]).toEqual(["Weekly", "community"]);
    await press(".save-tpl-buttons .primary");
    await flush();
    expect(calls.find((c) => c.cmd === "create_template")?.args).toMatchObject({
      name: "Weekly",
      visibility: "community",
      body: "# Retro",
    });
    expect(host.querySelector(".save-tpl-panel")).toBeNull();
  });

  it("closes on Cancel and on ×, saving nothing", async () => {
    for (const close of [".save-tpl-buttons .ghost", ".sp-close"]) {
      act(() => api.setDialogOpen(true));
      await press(close);
      expect(api.dialogOpen).toBe(false);
    }
    expect(calls.some((c) => c.cmd === "create_template")).toBe(false);
  });
});

describe("starting from a template", () => {
  it("counts a service template's use and never a built-in one's", async () => {
    await act(() => api.applyTemplate({ body: "# 1:1\n" }));
    await act(() => api.applyTemplate({ id: "t-9", body: "# Org\n" }));
    await flush();
    expect(made).toEqual(["# 1:1\n", "# Org\n"]);
    expect(calls.filter((c) => c.cmd === "use_template").map((c) => c.args)).toEqual([{ id: "t-9" }]);
    expect(calls.filter((c) => c.cmd === "list_templates")).toHaveLength(1);
  });

  it("keeps the lists when the service refuses, and reads them otherwise", async () => {
    bridge.answer("list_templates", () => ({ org: [{ id: "o", name: "Ours", body: "", uses: 0 }], community: "nope" }));
    await act(() => api.loadTemplates());
    expect(api.orgTemplates.map((t) => t.name)).toEqual(["Ours"]);
    expect(api.communityTemplates).toEqual([]);
    bridge.answer("list_templates", () => Promise.reject("Not signed in."));
    await act(() => api.loadTemplates());
    expect(api.orgTemplates.map((t) => t.name)).toEqual(["Ours"]);
  });
});

describe("TemplateMenu", () => {
  it("shows the first 8 community templates, counts as the lists want them", () => {
    const t = (i: number, uses: number) => ({ id: `c${i}`, name: `C${i}`, body: "", uses });
    act(() =>
      root.render(
        <TemplateMenu
          tempHotkey="Ctrl+Alt+T"
          orgTemplates={[
            { id: "o1", name: "Ours", body: "", uses: 0 },
            { id: "o2", name: "Busy", body: "", uses: 4 },
          ]}
          communityTemplates={Array.from({ length: 12 }, (_, i) => t(i, i === 0 ? 0 : 2))}
          onClose={() => {}}
          onTempNote={() => {}}
          onApply={() => {}}
          onSaveAsTemplate={() => {}}
        />,
      ),
    );
    const rows = [...host.querySelectorAll(".tmpl-item-row")].map((r) => r.textContent);
    expect(rows).toEqual(["Ours", "Busy4×", "C00 uses", ...Array.from({ length: 7 }, (_, i) => `C${i + 1}2 uses`)]);
    expect(host.querySelector("button")?.getAttribute("title")).toBe(
      "Self-destructs 30 min after you last touch it (Ctrl+Alt+T from anywhere)",
    );
  });
});

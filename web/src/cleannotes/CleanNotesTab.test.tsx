// @vitest-environment jsdom
// The Notes tab: the service's notes as plain text with their line breaks, and after a failed
// fuse the error line with the tab's buttons still there but unable to copy it into the note.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { fuseFailed, fuseSucceeded, type CleanNotesState } from "./cleanNotes";
import { CleanNotesTab } from "./CleanNotesTab";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function render(state: CleanNotesState) {
  const host = document.createElement("div");
  const onAdd = vi.fn();
  const onReplace = vi.fn();
  await act(async () =>
    createRoot(host).render(
      <CleanNotesTab state={state} canUseOnline onAdd={onAdd} onReplace={onReplace} onClear={() => {}} />,
    ),
  );
  const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label);
  return { host, button, onAdd, onReplace };
}

describe("the Notes tab", () => {
  it("shows the notes as the service wrote them, marks and line breaks as they are", async () => {
    const notes = "## Summary\n- **Ship** Friday\n\nCall Ann";
    const { host, button } = await render(fuseSucceeded({ notes }));
    const box = host.querySelector(".out")!;
    expect(box.textContent).toBe(notes);
    expect(box.querySelector("h2, strong, ul")).toBeNull();
    expect(button("Add to note")?.disabled).toBe(false);
    expect(button("Replace")?.disabled).toBe(false);
  });

  it("after a failed fuse shows the error with Add to note and Replace, which cannot copy it", async () => {
    const { host, button, onAdd, onReplace } = await render(fuseFailed("Request failed"));
    expect(host.querySelector(".out.fuse-error")?.textContent).toBe("❌ Request failed");
    for (const label of ["Add to note", "Replace"]) {
      expect(button(label)).toBeDefined();
      expect(button(label)!.disabled).toBe(true);
      await act(async () => button(label)!.click());
    }
    expect(onAdd).not.toHaveBeenCalled();
    expect(onReplace).not.toHaveBeenCalled();
    expect(button("Clear")).toBeDefined();
  });

  it("with nothing fused shows the hint and no buttons", async () => {
    const { host, button } = await render({ cleanNotes: "", fuseError: "", cleanNotesTruncated: false });
    expect(host.querySelector(".out.empty")?.textContent).toBe("— fuse the transcript into clean notes (Fuse notes) —");
    expect(button("Add to note")).toBeUndefined();
  });
});

// Keys typed between the choice of another note and the moment that note is in the editor. The
// choice takes a save, a listing and a load, and with a large notebook or a busy host that is
// long enough for a typist to go on: without this the keys would land in the note being left
// (and be saved there) or, once the click has taken the focus from the editor, nowhere at all.
// They are held and typed into the chosen note once it is shown.

/** Whether a key press is typing that the editor would have taken as text. */
function typedText(e: KeyboardEvent): boolean {
  return e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing;
}

/** Keys pressed in a text box of the page (the search box, a rename) are that box's own. */
function inTextBox(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("input, textarea, select") !== null;
}

// One hold listens at a time: a key belongs to the note chosen last.
let listening: { stop: () => void } | null = null;

/** Starts holding the typing, and ends the listening of any earlier hold (whose keys stay its
 *  own); `release` stops and hands over what was typed (once). */
export function holdTyping(): { release: (insert: (text: string) => void) => void } {
  listening?.stop();
  let text = "";
  const onKey = (e: KeyboardEvent) => {
    if (inTextBox(e.target)) return;
    if (typedText(e)) text += e.key;
    else if (e.key === "Backspace" && !e.ctrlKey && !e.altKey && !e.metaKey) text = text.slice(0, -1);
    else return;
    // Neither the note being left nor anything else gets the key.
    e.preventDefault();
    e.stopPropagation();
  };
  window.addEventListener("keydown", onKey, true);
  const hold = {
    stop: () => {
      window.removeEventListener("keydown", onKey, true);
      if (listening === hold) listening = null;
    },
  };
  listening = hold;
  let released = false;
  return {
    release(insert) {
      if (released) return;
      released = true;
      hold.stop();
      if (text) insert(text);
    },
  };
}

// Switching notes fast while typing, with real input: words typed a key every 10 ms, a click on
// the other note 50 ms after the last key, and typing on at once, twenty rounds, three runs.
// Every word must be stored whole, once, in the note that was chosen when it was typed: the
// note files on disk are the judge. Which note a click chose is read from the click itself (the
// rows swap places as the note left is saved, so a click can land on the note already open).
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, focusApp, freshHome, removeHome, sleep, storedNotes, waitFor, xdotool, XWindow } from "../lib/index.js";

const ROUNDS = 20;
const RUNS = 3;

/** The words of a note file's text blocks, in order. */
function wordsOf(note) {
  const words = [];
  const walk = (value) => {
    if (Array.isArray(value)) value.forEach(walk);
    else if (value && typeof value === "object") {
      if (value.type === "text" && typeof value.text === "string") words.push(...value.text.split(/\s+/).filter(Boolean));
      Object.values(value).forEach(walk);
    }
  };
  walk(typeof note.blocks === "string" ? JSON.parse(note.blocks) : note.blocks);
  return words;
}

test("switching notes fast while typing keeps every word, whole, in its note", async () => {
  const home = freshHome("fast-switch");
  const app = await App.launch({ home });
  try {
    const rows = () => app.execute("return [...document.querySelectorAll('.note-list .note-item')].map(e => e.dataset.noteId)");
    const active = () => app.execute("return document.querySelector('.note-list .note-item.active')?.dataset.noteId ?? null");
    await waitFor("the first note", async () => (await rows()).length === 1, 30000);
    const win = await XWindow.of(app);
    await win.click(".new-note", "New note");
    await waitFor("a second note", async () => (await rows()).length === 2, 10000);
    const second = await waitFor("the new note open", active, 10000);
    const first = (await rows()).find((id) => id !== second);
    focusApp();
    // The note under each click, in order, as the page saw it; the page is only watched.
    await app.execute(
      `window.__chosen = [];
       window.addEventListener("click", (e) => window.__chosen.push(e.target.closest?.(".note-item")?.dataset.noteId ?? null), true);`,
    );

    const typedAfter = [];
    const before = {};
    let lastOpen = second;
    let switches = 0;
    let target = second;
    for (let run = 1; run <= RUNS; run++) {
      for (let round = 1; round <= ROUNDS; round++) {
        const words = ["a", "b", "c"].map((w) => `r${run}x${String(round).padStart(2, "0")}${w}`);
        xdotool(["type", "--delay", "10", "--", ` ${words.join(" ")}`]);
        const typed = Date.now();
        typedAfter.push(words);
        // Where the other note's row is now (a save moves a note to the top), then the click
        // 50 ms after the last key.
        const other = target === first ? second : first;
        const at = await win.centreOf(`.note-list .note-item[data-note-id="${other}"] .note-title`);
        await sleep(Math.max(0, 50 - (Date.now() - typed)));
        const g = win.geometry();
        xdotool(["mousemove", "--sync", String(Math.round(g.x + at.x)), String(Math.round(g.y + at.y)), "click", "1"]);
        target = other;
      }
      // The words typed after each click are the clicked note's. A busy page may not have taken
      // the last click yet.
      const taken = async () => (await app.execute("return window.__chosen.length")) >= ROUNDS;
      await waitFor("every click on the page", taken, 10000).catch(() => {});
      const chosen = await app.execute("return window.__chosen.splice(0)");
      assert.equal(chosen.length, ROUNDS, "every click reached the page");
      const expected = { [first]: [...(run === 1 ? [] : before[first])], [second]: [...(run === 1 ? [] : before[second])] };
      let open = run === 1 ? second : lastOpen;
      typedAfter.forEach((words, i) => {
        expected[open].push(...words);
        assert.ok(chosen[i] === first || chosen[i] === second, `click ${i + 1} landed on a note`);
        if (chosen[i] !== open) switches += 1;
        open = chosen[i];
      });
      typedAfter.length = 0;
      lastOpen = open;
      // The last round's words go out with the next autosave: wait for the files to hold them all.
      const stored = () => Object.fromEntries(storedNotes(home).map((n) => [n.id, wordsOf(n.note)]));
      await waitFor(
        `run ${run}'s words on disk`,
        () => {
          const now = stored();
          return [first, second].every((id) => (now[id] ?? []).length >= expected[id].length);
        },
        20000,
      ).catch(() => {});
      const now = stored();
      for (const id of [first, second]) {
        assert.deepEqual(now[id], expected[id], `the words of note ${id === first ? "one" : "two"} after run ${run}`);
      }
      Object.assign(before, expected);
    }
    assert.ok(switches >= RUNS * 5, `the clicks switched notes (${switches} switches)`);
    await app.screenshot("fast-switch-end");
  } finally {
    await app.quit();
    await removeHome(home);
  }
});

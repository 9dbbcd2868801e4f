// The main road with real input: xdotool moves the X pointer and presses keys on the app's
// window, as a person does, and the page is only read. New note, typing, a click below the
// text, switching notes in the list, and the end of the program by SIGTERM (what a logout or
// shutdown sends) just after typing; then the notes on disk.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";

import { App, appWindows, freshHome, removeHome, sleep, storedNotes, waitFor, XWindow } from "../lib/index.js";

const editorText = (app) =>
  app.execute("return document.querySelector('.notebook [contenteditable=true]')?.innerText.trim() ?? null");
const activeTitle = (app) => app.execute("return document.querySelector('.note-item.active .note-title')?.innerText ?? null");
const noteCount = (app) => app.execute("return document.querySelectorAll('.note-list .note-item').length");
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

test("real input: new note, typing, a click below the text, switching notes, SIGTERM keeps the last words", async () => {
  const home = freshHome("real-input");
  const app = await App.launch({ home });
  try {
    await waitFor("the editor", () => app.execute("return !!document.querySelector('.notebook [contenteditable=true]')"), 30000);
    await waitFor("the first note", async () => (await noteCount(app)) === 1, 15000);
    const win = await XWindow.of(app);
    await app.screenshot("real-input-1-start");

    // New note, then type at once: the keyboard is in the new note.
    await win.click(".new-note", "New note");
    await waitFor("a second note", async () => (await noteCount(app)) === 2, 10000);
    await win.type("Alpha words");
    await waitFor("the typing in the editor", async () => (await editorText(app)) === "Alpha words", 5000);

    // A click in the empty column below the text, then more typing: it goes after the text.
    const below = await app.execute(
      `const col = document.querySelector('.notebook').getBoundingClientRect();
       const text = document.querySelector('.notebook [contenteditable=true]').getBoundingClientRect();
       return { x: col.left + col.width / 2, y: Math.min(col.bottom - 20, text.bottom + 150) };`,
    );
    await win.clickAt(below.x, below.y);
    await win.type(" and more");
    await waitFor("the words after the text", async () => (await editorText(app)) === "Alpha words and more", 5000);
    await app.screenshot("real-input-2-typed-below");

    // Switch to the other note by clicking it in the list, type there, and come back.
    await waitFor("the new note's title", async () => (await activeTitle(app)) === "Alpha words and more", 10000);
    await win.click(".note-item:not(.active) .note-title", "Untitled");
    await waitFor("the other note open", async () => (await editorText(app)) === "", 5000);
    await win.type("Bravo");
    await waitFor("the other note typed", async () => (await editorText(app)) === "Bravo", 5000);
    await win.click(".note-item:not(.active) .note-title", "Alpha words and more");
    await waitFor("the first note again", async () => (await editorText(app)) === "Alpha words and more", 5000);
    await app.screenshot("real-input-3-switched-back");

    // The last words, then SIGTERM well inside the autosave delay: the page's unload handlers
    // must save them before the program ends.
    await win.type(". Last");
    const pid = win.pid();
    await sleep(100);
    process.kill(pid, "SIGTERM");
    await waitFor("the program to end", () => !alive(pid), 10000);
    assert.deepEqual(appWindows(), [], "no window left");

    const notes = storedNotes(home).filter((n) => n.folder === "local");
    const texts = notes.map((n) => n.text);
    assert.equal(notes.length, 2, `two notes on disk: ${notes.map((n) => n.title).join(", ")}`);
    assert.ok(texts.some((t) => t.includes("Alpha words and more. Last")), "the last words are on disk");
    assert.ok(texts.some((t) => t.includes('"Bravo"')), "the other note is on disk");
  } finally {
    await app.quit();
    await removeHome(home);
  }
});

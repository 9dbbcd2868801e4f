// Closing the window with its close button: the page's unload handlers run first, so an edit
// typed just before is saved, and the process ends.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, appWindows, closeWindows, freshHome, waitFor } from "../lib/index.js";

const notesDir = (home) => path.join(home, "lf-quillary", "accounts", "local", "notes");
const notesText = (home) =>
  fs.existsSync(notesDir(home))
    ? fs.readdirSync(notesDir(home)).filter((f) => f.endsWith(".json")).map((f) => fs.readFileSync(path.join(notesDir(home), f), "utf8")).join("\n")
    : "";

test("the close button saves the note being typed before the window goes", async () => {
  const home = freshHome("close");
  const app = await App.launch({ home });
  try {
    const editor = '.notebook [contenteditable="true"]';
    await waitFor("the editor", () => app.execute(`return !!document.querySelector('${editor}');`), 30000);
    const windows = appWindows();
    assert.ok(windows.length > 0, "the app's window is found");
    await app.client.click(await app.client.findElement(editor));
    // Typed and closed at once: the autosave has not fired yet, only the unload handlers can keep it.
    await app.client.sendKeys(await app.client.findElement(editor), "Closing words");
    closeWindows(windows);
    await waitFor("the closing words on disk", () => notesText(home).includes("Closing words"), 10000);
    await waitFor("the window to go", () => appWindows().length === 0, 10000);
  } finally {
    await app.quit();
  }
});

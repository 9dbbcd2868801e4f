// Closing the window with its close button: the page's unload handlers run first, so an edit
// typed just before is saved, and the process ends.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, freshHome, repoRoot, waitFor } from "../lib/app.js";

const notesDir = (home) => path.join(home, "lf-quillary", "accounts", "local", "notes");
const notesText = (home) =>
  fs.existsSync(notesDir(home))
    ? fs.readdirSync(notesDir(home)).filter((f) => f.endsWith(".json")).map((f) => fs.readFileSync(path.join(notesDir(home), f), "utf8")).join("\n")
    : "";

// The app's top-level windows; xdotool fails when none match.
function appWindows() {
  try {
    return execFileSync("xdotool", ["search", "--name", "^Lumenfold Quillary$"], {
      encoding: "utf8",
      // A window going away during the search makes xdotool print an X error; the answer is what counts.
      stdio: ["ignore", "pipe", "ignore"],
    }).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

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
    execFileSync("python3", [path.join(repoRoot, "e2e", "lib", "close-window.py"), ...windows]);
    await waitFor("the closing words on disk", () => notesText(home).includes("Closing words"), 10000);
    await waitFor("the window to go", () => appWindows().length === 0, 10000);
  } finally {
    await app.quit();
  }
});

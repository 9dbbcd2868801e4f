// Journeys through the notebook on the real app: first run and restart, switching and renames,
// delete and undo with temporary notes and their expiry, search.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { ENTER, freshHome, removeHome, noteFile, storedNotes, waitFor, withApp } from "../lib/index.js";

const titles = async (page) => (await page.noteItems()).map((n) => n[0]);

test("first run opens one Untitled note; typing names it; a restart keeps it", async () => {
  // One home for both runs: the second launch is the restart.
  const home = freshHome("notes-first-run");
  try {
    await withApp("notes-first-run", async ({ page }) => {
      await page.waitForTitle("Untitled");
      assert.equal((await page.noteItems()).length, 1);
      await page.typeInEditor(`# Plan${ENTER}Ship the beta on Friday`);
      await page.waitForTitle("Plan", 5000);
      assert.deepEqual((await page.noteItems()).map((n) => n[0]), ["Plan"]);
    }, { home });
    await withApp("notes-restart", async ({ page }) => {
      await page.waitForTitle("Plan");
      await page.waitFor("the note's text", "return document.querySelector('.notebook')?.innerText.includes('Ship the beta on Friday')");
      assert.match(await page.editorText(), /Plan\s+Ship the beta on Friday/);
      await page.screenshot("notes-1-first-run");
    }, { home });
  } finally {
    await removeHome(home);
  }
});

test("switching within the autosave delay keeps the last keystroke; renames survive saves", async () => {
  await withApp("notes-switch", async ({ page, home }) => {
    await page.typeInEditor("Alpha note");
    await page.waitForTitle("Alpha note");
    await page.click(".new-note");
    await page.waitForTitle("Untitled");
    await page.typeInEditor("Bravo note!");
    // Straight away, well inside the 600 ms of the autosave.
    await page.clickNote("Alpha note");
    await page.waitFor("Alpha in the editor", "return document.querySelector('.notebook')?.innerText.includes('Alpha note')");
    await page.waitForTitle("Bravo note!");
    await page.clickNote("Bravo note!");
    await page.waitFor("Bravo in the editor", "return document.querySelector('.notebook')?.innerText.includes('Bravo note!')");

    await page.contextMenu("Alpha note", "Rename");
    await page.type(".note-rename", `Custom name${ENTER}`);
    await page.waitForTitle("Custom name");
    await page.clickNote("Custom name");
    await page.waitFor("Alpha in the editor", "return document.querySelector('.notebook')?.innerText.includes('Alpha note')");
    await page.appendToEditor(" with more");
    await waitFor("the added words on disk", () => storedNotes(home).some((n) => n.text.includes("Alpha note with more")), 30000);
    assert.equal(storedNotes(home).find((n) => n.text.includes("Alpha note with more")).title, "Custom name");
    assert.ok((await titles(page)).includes("Custom name"), "a custom name survives later saves");

    await page.contextMenu("Custom name", "Use first line as name");
    await page.waitForTitle("Alpha note with more");
    await page.appendToEditor(" text");
    await page.waitForTitle("Alpha note with more text");
    assert.deepEqual((await titles(page)).sort(), ["Alpha note with more text", "Bravo note!"]);
    await page.screenshot("notes-2-switch-rename");
  });
});

test("delete with undo; a temp note's badge; its expiry with the toast and undo", async () => {
  await withApp("notes-delete", async ({ app, page, home }) => {
    await page.typeInEditor("Doomed note");
    await page.waitForTitle("Doomed note");
    await page.click(".new-note");
    await page.waitForTitle("Untitled");
    await page.typeInEditor("Keeper");
    await page.waitForTitle("Keeper");

    await page.exec(
      `[...document.querySelectorAll('.note-item')].find(e => e.innerText.includes('Doomed note')).querySelector('.note-delete').click()`,
    );
    await page.waitFor("the delete toast", "return document.querySelector('.undo-toast')?.innerText.includes('Deleted “Doomed note”')");
    assert.deepEqual(await titles(page), ["Keeper"]);
    await page.click(".undo-btn");
    await page.waitForTitle("Doomed note");
    // Said once the list is back; nothing else speaks meanwhile.
    await page.waitForStatus("Note restored.");

    // A temporary note, made by the store, shows its countdown once the list is reloaded.
    const made = await app.invoke("create_temp_note");
    assert.ok(made.ok, `create_temp_note: ${made.error}`);
    const tempId = made.value;
    await page.click(".new-note");
    await page.waitFor("the temp note's badge", "return [...document.querySelectorAll('.note-temp-badge')].some(b => b.innerText === '⏳ 30m')");
    await page.exec(`document.querySelector('[data-note-id="${tempId}"]').click()`);
    await page.waitFor("the temp note open", `return document.querySelector('[data-note-id="${tempId}"]')?.classList.contains('active')`);
    await page.typeInEditor("Scratch secret");
    await page.waitForTitle("Scratch secret");
    // The expiry is moved below on disk: the last autosave, which renews it, must be in first.
    await waitFor("the temp note saved", () => storedNotes(home).some((n) => n.id === tempId && n.title === "Scratch secret"), 30000);
    await page.screenshot("notes-3-temp-badge");

    // Its expiry moves into the past on disk: the next sweep takes it to the trash.
    const file = noteFile(home, tempId);
    const note = JSON.parse(fs.readFileSync(file, "utf8"));
    note.expires = Date.now() - 60000;
    fs.writeFileSync(file, JSON.stringify(note));
    await page.waitFor(
      "the expiry toast",
      "return document.querySelector('.undo-toast')?.innerText.includes('💥 “Scratch secret” self-destructed, as promised')",
      70000,
    );
    assert.ok(!(await titles(page)).includes("Scratch secret"));
    await page.screenshot("notes-3-expired");
    await page.click(".undo-btn");
    await page.waitForTitle("Scratch secret");
    await page.waitFor("the renewed badge", "return [...document.querySelectorAll('.note-temp-badge')].some(b => b.innerText === '⏳ 30m')");
  });
});

test("search shows its matches with snippets, opens a hit, and says when nothing matches", async (t) => {
  await withApp("notes-search", async ({ app, page }) => {
    const probe = await app.invoke("search_notes", { query: "x" });
    if (!probe.ok && String(probe.error).includes("not found")) {
      t.skip("search_notes is not in this build yet");
      return;
    }
    await page.typeInEditor(`Quarterly review${ENTER}Budget for the lighthouse project`);
    await page.waitForTitle("Quarterly review");
    await page.click(".new-note");
    await page.waitForTitle("Untitled");
    await page.typeInEditor("Groceries");
    await page.waitForTitle("Groceries");

    await page.type(".notes-search", "lighthouse");
    await page.waitFor("one match", "return document.querySelector('.search-results .group-head')?.innerText.toLowerCase() === '1 match'");
    const hit = await page.exec("const h = document.querySelector('.search-hit'); return [h.querySelector('.note-title').innerText, h.querySelector('.hit-snippet').innerText]");
    assert.equal(hit[0], "Quarterly review");
    assert.match(hit[1], /lighthouse/);
    await page.screenshot("notes-4-search");
    await page.click(".search-hit");
    await page.waitFor("the hit open", "return document.querySelector('.notebook')?.innerText.includes('lighthouse')");
    assert.equal(await page.exec("return document.querySelector('.notes-search').value"), "");

    await page.type(".notes-search", "zebra-crossing");
    await page.waitFor(
      "no matches",
      "return document.querySelector('.search-results')?.innerText.includes('No text matches — hit “Ask” to have AI answer from your notes.')",
    );
    assert.equal(await page.exec("return document.querySelector('.search-results .group-head').innerText.toLowerCase()"), "0 matches");
  });
});

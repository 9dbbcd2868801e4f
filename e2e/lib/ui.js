// Page-level steps on a running App through WebDriver: clicks by selector or by text, typing
// (WebDriver sends real key events to the element), waiting, reading the note list, the
// notebook's files on disk and screenshots. For input through the X server instead, see xinput.js.
import fs from "node:fs";
import path from "node:path";
import { sleep, waitFor } from "./app.js";

export const ENTER = "\uE007";

const NOTE_BY_TITLE = `[...document.querySelectorAll('.note-list .note-item')].find(e => e.querySelector('.note-title')?.innerText === arguments[0])`;

export function ui(app) {
  const page = {
    app,
    exec: (script, ...args) => app.execute(script, ...args),
    /** Runs an asynchronous page script; its last argument is the callback that answers. */
    execAsync: (script, ...args) => app.client.executeAsync(script, args),
    /** Waits until the page script returns something truthy; returns it. */
    waitFor: (what, script, ms = 15000, ...args) => waitFor(what, () => app.execute(script, ...args), ms),
    find: (css) => app.client.findElement(css),
    async click(css) {
      await app.client.click(await app.client.findElement(css));
    },
    /** Clicks the first element matching css whose text (trimmed) is exactly `text`. */
    async clickText(css, text) {
      await page.waitFor(
        `${css} "${text}"`,
        `const el = [...document.querySelectorAll(arguments[0])].find(e => e.innerText.trim() === arguments[1] && !e.disabled);
         if (!el) return false; el.click(); return true;`,
        15000,
        css,
        text,
      );
    },
    async type(css, text) {
      await app.client.sendKeys(await app.client.findElement(css), text);
    },
    text: (css) => app.execute("return document.querySelector(arguments[0])?.innerText ?? null", css),
    texts: (css) => app.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.innerText.trim())", css),
    status: () => app.execute("return document.querySelector('.statusbar .status-text')?.innerText ?? ''"),
    async waitForStatus(part, ms = 15000) {
      return page.waitFor(
        `the status "${part}"`,
        "const t = document.querySelector('.statusbar .status-text')?.innerText ?? ''; return t.includes(arguments[0]) && t;",
        ms,
        part,
      );
    },
    waitForEditor: () => page.waitFor("the editor", "return !!document.querySelector('.notebook [contenteditable=true]')", 30000),
    editorText: () => app.execute("return document.querySelector('.notebook [contenteditable=true]')?.innerText ?? ''"),
    waitForTitle: (title, ms) =>
      page.waitFor(
        `a note titled ${title}`,
        "return [...document.querySelectorAll('.note-list .note-title')].some(t => t.innerText === arguments[0])",
        ms,
        title,
      ),
    noteTitles: () => app.execute("return [...document.querySelectorAll('.note-list .note-title')].map(t => t.innerText)"),
    /** The note list as [title, time line, active] triples, in the order shown. */
    noteItems: () =>
      app.execute(`return [...document.querySelectorAll('.note-list .note-item')].map(el => [
        el.querySelector('.note-title')?.innerText ?? '', el.querySelector('.note-time')?.innerText ?? '',
        el.classList.contains('active')])`),
    async clickNote(title) {
      await app.execute(`${NOTE_BY_TITLE}.click()`, title);
    },
    /** Right-clicks the note item with this title and picks a context-menu entry. */
    async contextMenu(title, entry) {
      await app.execute(
        `const el = ${NOTE_BY_TITLE};
         const r = el.getBoundingClientRect();
         el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.x + 20, clientY: r.y + 10 }));`,
        title,
      );
      await page.waitFor("the note menu", "return !!document.querySelector('.note-ctx-menu')");
      await app.execute(`[...document.querySelectorAll('.note-ctx-menu button')].find(b => b.innerText === arguments[0]).click()`, entry);
    },
    async typeInEditor(text) {
      await page.click(".notebook [contenteditable=true]");
      await page.type(".notebook [contenteditable=true]", text);
    },
    /** Types at the end of the document's last line of text (a click below it would start a
     *  new block instead). */
    async appendToEditor(text) {
      await app.execute(`const root = document.querySelector('.notebook [contenteditable=true]');
        root.focus();
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        let last = null;
        for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim()) last = n;
        document.getSelection().collapse(last, last.textContent.length);`);
      await sleep(100);
      await page.type(".notebook [contenteditable=true]", text);
    },
    screenshot: (name) => app.screenshot(name),
    sleep,
  };
  return page;
}

/** Every stored note under the data folder's accounts, as {folder, id, title, text}. */
export function storedNotes(home) {
  const root = path.join(home, "lf-quillary", "accounts");
  const out = [];
  if (!fs.existsSync(root)) return out;
  for (const folder of fs.readdirSync(root)) {
    const dir = path.join(root, folder, "notes");
    if (!fs.existsSync(dir)) continue;
    for (const file of fs.readdirSync(dir)) {
      if (!file.endsWith(".json")) continue;
      const raw = fs.readFileSync(path.join(dir, file), "utf8");
      const note = JSON.parse(raw);
      out.push({ folder, id: note.id, title: note.title, text: raw, note });
    }
  }
  return out;
}

/** The file of one note in a notebook folder ("local" before any sign-in). */
export const noteFile = (home, id, folder = "local") => path.join(home, "lf-quillary", "accounts", folder, "notes", `${id}.json`);

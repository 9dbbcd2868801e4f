// Page-level steps on a running App: clicks by selector or by text, real typing, waiting, the
// notebook's files on disk and screenshots into E2E_SHOTS.
import fs from "node:fs";
import path from "node:path";
import { sleep, waitFor } from "./app.js";

export const ENTER = "\uE007";
export const SHOTS = process.env.E2E_SHOTS ?? path.resolve("e2e", "screenshots");

export function ui(app) {
  const page = {
    exec: (script, ...args) => app.execute(script, ...args),
    /** Waits until the page script returns something truthy; returns it. */
    waitFor: (what, script, ms = 15000, ...args) => waitFor(what, () => app.execute(script, ...args), ms),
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
    waitForTitle: (title, ms) =>
      page.waitFor(
        `a note titled ${title}`,
        "return [...document.querySelectorAll('.note-list .note-title')].some(t => t.innerText === arguments[0])",
        ms,
        title,
      ),
    noteTitles: () => app.execute("return [...document.querySelectorAll('.note-list .note-title')].map(t => t.innerText)"),
    async typeInEditor(text) {
      await page.click(".notebook [contenteditable=true]");
      await page.type(".notebook [contenteditable=true]", text);
    },
    async screenshot(name) {
      fs.mkdirSync(SHOTS, { recursive: true });
      const file = path.join(SHOTS, `${name}.png`);
      fs.writeFileSync(file, await app.client.screenshot());
      return file;
    },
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

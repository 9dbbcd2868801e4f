// Page-level helpers for the notebook journeys: waiting, typing into the editor, reading the
// note list, screenshots. They sit on one WebDriver session of the real app.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const ENTER = "\uE007";
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function wrapSession(session) {
  const { command } = session;
  const page = {
    exec: (script, ...args) => command("POST", "/execute/sync", { script, args }),
    execAsync: (script, ...args) => command("POST", "/execute/async", { script, args }),
    async find(css) {
      return (await command("POST", "/element", { using: "css selector", value: css }))[ELEMENT];
    },
    async click(css) {
      await command("POST", `/element/${await page.find(css)}/click`, {});
    },
    async type(css, text) {
      await command("POST", `/element/${await page.find(css)}/value`, { text });
    },
    /** Waits until the page function returns a truthy value; returns it. */
    async waitFor(what, fn, ms = 10000) {
      const end = Date.now() + ms;
      let last;
      while (Date.now() < end) {
        last = await page.exec(fn);
        if (last) return last;
        await sleep(100);
      }
      throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    },
    async screenshot(dir, name) {
      mkdirSync(dir, { recursive: true });
      const file = path.join(dir, `${name}.png`);
      writeFileSync(file, Buffer.from(await command("GET", "/screenshot"), "base64"));
      return file;
    },
    /** The note list as [title, time line] pairs, in the order shown. */
    noteItems: () =>
      page.exec(`return [...document.querySelectorAll('.note-list .note-item')].map(el => [
        el.querySelector('.note-title')?.innerText ?? '', el.querySelector('.note-time')?.innerText ?? '',
        el.classList.contains('active')])`),
    editorText: () => page.exec("return document.querySelector('.notebook [contenteditable=true]')?.innerText ?? ''"),
    statusText: () => page.exec("return document.querySelector('.statusbar .status-text')?.innerText ?? ''"),
    waitForEditor: () => page.waitFor("the editor", "return !!document.querySelector('.notebook [contenteditable=true]')"),
    /** Waits until the list shows a note with this title. */
    waitForTitle: (title, ms) =>
      page.waitFor(`a note titled ${title}`, `return [...document.querySelectorAll('.note-list .note-title')].some(t => t.innerText === ${JSON.stringify(title)})`, ms),
    async typeInEditor(text) {
      await page.click(".notebook [contenteditable=true]");
      await page.type(".notebook [contenteditable=true]", text);
    },
    /** Types at the end of the document's last line of text (a click below it would start a
     *  new block instead). */
    async appendToEditor(text) {
      await page.exec(`const root = document.querySelector('.notebook [contenteditable=true]');
        root.focus();
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        let last = null;
        for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim()) last = n;
        document.getSelection().collapse(last, last.textContent.length);`);
      await sleep(100);
      await page.type(".notebook [contenteditable=true]", text);
    },
    /** Right-clicks the note item with this title and picks a context-menu entry. */
    async contextMenu(title, entry) {
      await page.exec(
        `const el = [...document.querySelectorAll('.note-list .note-item')].find(e => e.querySelector('.note-title')?.innerText === arguments[0]);
         const r = el.getBoundingClientRect();
         el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.x + 20, clientY: r.y + 10 }));`,
        title,
      );
      await page.waitFor("the note menu", "return !!document.querySelector('.note-ctx-menu')");
      await page.exec(
        `[...document.querySelectorAll('.note-ctx-menu button')].find(b => b.innerText === arguments[0]).click()`,
        entry,
      );
    },
    async clickNote(title) {
      await page.exec(
        `[...document.querySelectorAll('.note-list .note-item')].find(e => e.querySelector('.note-title')?.innerText === arguments[0]).click()`,
        title,
      );
    },
  };
  return page;
}

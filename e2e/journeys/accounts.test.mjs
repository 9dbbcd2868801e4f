// Journeys through sign-in, accounts and templates on the real app against the fake service.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { ENTER, signIn, storedNotes, withService } from "../lib/index.js";

const chipLabel = (page) => page.text(".acct-chip .acct-label");

test("sign-in with a pasted code and two workspaces, a second account, sign-out", async () => {
  await withService("accounts", async ({ page, service, home }) => {
    await service.users({
      "ann@example.com": {
        email: "ann@example.com",
        orgs: [
          { id: "o-a", name: "Alpha Studio", slug: "alpha", role: "owner" },
          { id: "o-b", name: "Beta Works", slug: "beta", role: "member" },
        ],
      },
    });
    // A local note, written before any account exists.
    await page.typeInEditor(`Local plan${ENTER}ship it`);
    await page.waitForTitle("Local plan");
    const local = storedNotes(home).find((n) => n.title === "Local plan");
    assert.equal(local.folder, "local");

    await page.clickText(".topbar .hotkey-chip", "Sign in");
    await page.waitFor("the e-mail step", "return document.querySelector('.login-steps h2')?.innerText === 'Welcome'");
    await page.screenshot("accounts-1-sign-in");
    await signIn(page, "ann@example.com", "Beta Works");
    await page.waitFor("the account chip", "return document.querySelector('.acct-chip .acct-label')?.innerText === 'Beta Works'");
    assert.equal(await page.text(".acct-chip .acct-avatar"), "A");

    // The local note moved into Ann's folder and is still the one shown.
    const moved = storedNotes(home).filter((n) => n.id === local.id);
    assert.equal(moved.length, 1);
    assert.notEqual(moved[0].folder, "local");
    const annFolder = moved[0].folder;
    await page.waitForTitle("Local plan");
    const verify = await service.requests("/auth/verify");
    assert.deepEqual(verify.map((r) => r.json), [{ email: "ann@example.com", code: "123456" }]);

    // A second account through "+ Add account"; its one workspace needs no choice.
    await page.click(".acct-chip");
    await page.clickText(".acct-menu .acct-add", "+ Add account");
    await signIn(page, "bob@example.com");
    await page.waitFor("Bob's chip", "return document.querySelector('.acct-chip .acct-label')?.innerText === 'Org One'");
    await page.waitFor("Bob's empty notebook", "return [...document.querySelectorAll('.note-list .note-title')].map(t => t.innerText).join() === 'Untitled'");
    // Ann's notes are elsewhere now, not gone: no second new note, no expiry notice.
    await page.sleep(800);
    assert.deepEqual(await page.noteTitles(), ["Untitled"]);
    assert.equal(await page.exec("return document.querySelector('.undo-toast') === null"), true);

    // An edit still waiting for its autosave when the account changes lands in Bob's notebook.
    await page.typeInEditor("Bob's pending edit");
    await page.click(".acct-chip");
    await page.screenshot("accounts-3-menu");
    await page.clickText(".acct-menu .acct-org .acct-org-name", "Alpha Studio");
    await page.waitFor("Ann's chip", "return document.querySelector('.acct-chip .acct-label')?.innerText === 'Alpha Studio'");
    await page.waitForTitle("Local plan");
    const bobs = storedNotes(home).filter((n) => n.text.includes("Bob's pending edit"));
    assert.equal(bobs.length, 1, "the pending edit was stored once");
    assert.notEqual(bobs[0].folder, annFolder);
    assert.notEqual(bobs[0].folder, "local");
    assert.deepEqual(await page.noteTitles(), ["Local plan"]);

    // Signing out both accounts, the active one last, leaves the signed-out notebook.
    await page.click(".acct-chip");
    await page.waitFor("both accounts", "return document.querySelectorAll('.acct-account').length === 2");
    await page.exec(
      "[...document.querySelectorAll('.acct-account')].find(a => a.innerText.includes('bob@example.com')).querySelector('.acct-signout').click()",
    );
    await page.waitFor("one account left", "return document.querySelectorAll('.acct-account').length === 1");
    await page.clickText(".acct-signout", "Sign out");
    await page.waitFor("the Sign in chip", "return [...document.querySelectorAll('.topbar .hotkey-chip')].some(c => c.innerText === 'Sign in')");
    assert.equal(fs.existsSync(path.join(home, "lf-quillary", "auth.json")), false);
    await page.screenshot("accounts-4-signed-out");
    assert.equal(await chipLabel(page), null);
  });
});

const HOSTILE_BODY = [
  "# Evil template",
  '<img src="x" onerror="window.__ran = (window.__ran || 0) + 1">',
  "<script>window.__ran = 99</script>",
  'Click <a href="javascript:window.__ran=5" onclick="window.__ran=6">here</a> or [there](javascript:window.__ran=7).',
  "[site](https://example.com/ok)",
].join("\n");

test("template journey: 1:1 headings, a hostile community template runs nothing", async () => {
  await withService("templates", async ({ page, service, home }) => {
    await page.click(".new-tmpl-toggle");
    await page.waitFor("the template menu", "return !!document.querySelector('.tmpl-menu')");
    // Signed out, only the temp note, the built-in templates and the save item are offered.
    assert.deepEqual(await page.texts(".tmpl-menu button"), [
      "💣 Temp note",
      "Sales / discovery call",
      "Client kickoff",
      "1:1",
      "Quote follow-up",
      "+ Save this note as a template…",
    ]);
    await page.clickText(".tmpl-menu .tmpl-item", "1:1");
    await page.waitForTitle("1:1");
    const headings = await page.waitFor(
      "the five headings",
      "const h = [...document.querySelectorAll('.notebook h2')].map(e => e.innerText.trim()); return h.length === 5 && h;",
    );
    assert.deepEqual(headings, ["Wins", "Blockers", "Priorities", "Feedback", "Action items"]);
    const oneOnOne = storedNotes(home).find((n) => n.title === "1:1");
    assert.ok(oneOnOne, "the note is stored under its heading");
    await page.screenshot("templates-1-one-on-one");

    // Signed in, the community list carries a template written to attack the page.
    await service.script({
      call: "/templates/list",
      json: { org: [], community: [{ id: "t-evil", name: "Evil template", body: HOSTILE_BODY, uses: 3 }] },
      times: 0,
    });
    await page.clickText(".topbar .hotkey-chip", "Sign in");
    await signIn(page, "carol@example.com");
    await page.click(".new-tmpl-toggle");
    await page.waitFor("the community list", "return document.querySelector('.tmpl-menu')?.innerText.includes('3 uses')");
    await page.screenshot("templates-2-menu");
    await page.exec("[...document.querySelectorAll('.tmpl-item-row')].find(b => b.innerText.includes('Evil template')).click()");
    await page.waitForTitle("Evil template");
    const editorState = await page.waitFor(
      "the template's text",
      `const root = document.querySelector('.notebook');
       return root.innerText.includes('there') && {
         text: root.innerText,
         imgs: root.querySelectorAll('img').length,
         scripts: root.querySelectorAll('script').length,
         handlers: [...root.querySelectorAll('*')].filter(e => [...e.attributes].some(a => a.name.startsWith('on'))).length,
         hrefs: [...root.querySelectorAll('a[href]')].map(a => a.getAttribute('href')),
       };`,
    );
    // Click every link the note holds; none may run anything.
    await page.exec("document.querySelectorAll('.notebook a').forEach(a => a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })))");
    await page.sleep(500);
    assert.equal(await page.exec("return window.__ran ?? null"), null, "nothing of the template ran");
    assert.equal(editorState.imgs, 0);
    assert.equal(editorState.scripts, 0);
    assert.equal(editorState.handlers, 0);
    assert.deepEqual(editorState.hrefs, ["https://example.com/ok"]);
    assert.match(editorState.text, /<img src="x" onerror=/, "the raw HTML is shown as text");
    const uses = await service.waitForRequests("/templates/use");
    assert.deepEqual(uses.map((r) => r.json.id), ["t-evil"]);
    const stored = storedNotes(home).find((n) => n.title === "Evil template");
    // The attack's words are kept as text; no stored link or image points anywhere but the web.
    const targets = [...JSON.stringify(stored.note.blocks).matchAll(/"(?:href|url)":"([^"]*)"/g)].map((m) => m[1]);
    assert.deepEqual(targets.filter((t) => t && !/^(https?:|mailto:)/i.test(t)), []);
    await page.screenshot("templates-3-hostile");

    // Clean notes from the service are no more trusted than templates.
    await service.script({ call: "/ai/assistant", json: { reply: "Sure." } });
    await page.clickText(".speak-cta", "Speak Assist");
    await page.type(".asst-input", "Note that Acme wants a quote." + ENTER);
    await page.waitFor("the reply", "return document.querySelectorAll('.asst-msg.assistant .asst-bubble:not(.asst-typing)').length === 1");
    await page.clickText(".asst-distil", "Commit to transcript");
    await page.waitFor(
      "the conversation in the transcript",
      "return document.querySelector('.siderail .transcript-edit')?.value.includes('Me: Note that Acme wants a quote.')",
    );
    await service.script({
      call: "/ai/fuse",
      json: {
        notes: "## Summary\n- Fused <img src=x onerror=\"window.__ran=11\"> line\n- [details](javascript:window.__ran=12)\n<script>window.__ran=13</script>",
        truncated: false,
      },
    });
    await page.clickText(".topbar button", "Fuse notes");
    await page.clickText(".siderail button", "Add to note");
    const fused = await page.waitFor(
      "the fused notes in the note",
      `const root = document.querySelector('.notebook');
       return root.innerText.includes('Fused') && {
         imgs: root.querySelectorAll('img').length,
         scripts: root.querySelectorAll('script').length,
         hrefs: [...root.querySelectorAll('a[href]')].map(a => a.getAttribute('href')),
       };`,
    );
    await page.exec("document.querySelectorAll('.notebook a').forEach(a => a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })))");
    await page.sleep(500);
    assert.equal(await page.exec("return window.__ran ?? null"), null, "nothing of the fused notes ran");
    assert.deepEqual(fused, { imgs: 0, scripts: 0, hrefs: ["https://example.com/ok"] });
    await page.screenshot("templates-4-fused");
  });
});

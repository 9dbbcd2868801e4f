// The page's boundary, attacked from the page itself: only the program's own top-level page
// reaches the bridge, no frame runs the program's pages, and the window never leaves the
// program's origin. The page's policy keeps script out of frames, so each attack is injected
// from the top page through WebDriver (its scripts run in the page's own world, or in a frame
// after switching to it), as a script that got past the policy would. After each one the page
// where it was still answers its own commands.

import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";

import { App, freshHome, noteFile, removeHome, waitFor } from "../lib/index.js";

let home;
let app;

before(async () => {
  home = freshHome("boundary");
  app = await App.launch({ home });
  // Marks this document: a page that was left or reloaded loses the mark.
  await app.execute("window.__e2eStay = true; return null;");
});

after(async () => {
  if (app) await app.quit();
  if (home) await removeHome(home);
});

const appLog = () => app.log.join("");

// Sends save_note for `id` through the handler of the document the script runs in, when it has
// one; answers "no handler", "refused: …" or "answered: …".
const POST_SAVE_NOTE = `
  const [id, done] = arguments;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quillary;
  if (!handler) return done("no handler");
  handler.postMessage(JSON.stringify({ cmd: "save_note", args: { id, title: id, blocks: "[]" } }))
    .then((reply) => done("answered: " + reply), (error) => done("refused: " + error));`;

// The page where it was answers its own command, and nothing an attack sent was saved.
async function pageStillWorks(label, attackNote) {
  assert.match(await app.client.url(), /^quillary:\/\/app\/index\.html/, label);
  assert.equal(await app.execute("return window.__e2eStay === true;"), true, `${label}: the page was left`);
  const own = `own-${label}`;
  assert.deepEqual(await app.invoke("save_note", { id: own, title: label, blocks: "[]" }), { ok: true, value: null });
  assert.ok(fs.existsSync(noteFile(home, own)), `${label}: the page's own note`);
  // Answers go in order on one thread: a note the attack saved would be on disk by now.
  if (attackNote) assert.equal(fs.existsSync(noteFile(home, attackNote)), false, `${label}: the attack's note was saved`);
}

// Adds the frame, runs `inFrame` in it (a script and its arguments) and removes it again.
async function inFrame(attributes, script, args = []) {
  await app.execute(
    `const frame = document.createElement("iframe");
     frame.id = "e2e-attack";
     for (const [name, value] of Object.entries(arguments[0])) frame.setAttribute(name, value);
     document.body.appendChild(frame);
     return null;`,
    attributes,
  );
  const element = await app.client.findElement("#e2e-attack");
  await app.client.switchToFrame(element);
  try {
    return await app.client.executeAsync(script, args);
  } finally {
    await app.client.switchToFrame(null);
  }
}

const removeFrame = () => app.execute("document.getElementById('e2e-attack')?.remove(); return null;");

const frameAttacks = [
  // An opaque origin ("null") whose scripts run: the classic way to run untrusted content.
  { name: "sandboxed-srcdoc", attributes: { sandbox: "allow-scripts", srcdoc: "<p>hello</p>" } },
  // Same origin as the page, so the page's own script reaches into it.
  { name: "blank", attributes: { src: "about:blank" } },
  { name: "no-address", attributes: {} },
];

for (const attack of frameAttacks) {
  test(`a ${attack.name} frame has no bridge to post a command to`, async () => {
    const id = `attack-${attack.name}`;
    try {
      assert.equal(await inFrame(attack.attributes, POST_SAVE_NOTE, [id]), "no handler");
    } finally {
      await removeFrame();
    }
    await pageStillWorks(attack.name, id);
  });
}

test("the program's own page is never shown in a frame, not even in its own page", async () => {
  const id = "attack-app-copy";
  try {
    await app.execute(
      `const frame = document.createElement("iframe");
       frame.id = "e2e-attack";
       frame.src = "quillary://app/index.html";
       document.body.appendChild(frame);
       return null;`,
    );
    await waitFor(
      "the framed page's refusal",
      () => appLog().includes("[window] refused to show quillary://app/index.html in a frame"),
      15000,
    );
    const element = await app.client.findElement("#e2e-attack");
    await app.client.switchToFrame(element);
    try {
      const inside = await app.client.execute(
        "return { url: location.href, scripts: document.scripts.length, root: !!document.getElementById('root') };",
      );
      assert.deepEqual(inside, { url: "about:blank", scripts: 0, root: false });
      assert.equal(await app.client.executeAsync(POST_SAVE_NOTE, [id]), "no handler");
    } finally {
      await app.client.switchToFrame(null);
    }
  } finally {
    await removeFrame();
  }
  await pageStillWorks("app-copy", id);
});

const topLevelAttacks = [
  { name: "about-blank", target: "about:blank", script: `location.href = "about:blank";` },
  { name: "about-srcdoc", target: "about:srcdoc", script: `location.href = "about:srcdoc";` },
  {
    name: "blob",
    target: "blob:quillary://app/",
    script: `location.href = URL.createObjectURL(new Blob(["<p>elsewhere</p>"], { type: "text/html" }));`,
  },
];

for (const attack of topLevelAttacks) {
  test(`the window does not go to ${attack.target}`, async () => {
    const before = appLog().split(`[window] refused to open ${attack.target}`).length;
    await app.execute(`${attack.script} return null;`);
    await waitFor(
      `the refusal of ${attack.target}`,
      () => appLog().split(`[window] refused to open ${attack.target}`).length > before,
      15000,
    );
    await pageStillWorks(attack.name);
  });
}

test("a violation report from the page cannot forge a log line", async () => {
  await app.execute(
    `document.dispatchEvent(new SecurityPolicyViolationEvent("securitypolicyviolation", {
       documentURI: location.href, violatedDirective: "script-src", originalPolicy: "script-src 'self'",
       effectiveDirective: "script-src\\n[auth] forged by the page", blockedURI: "inline\\r\\n[auth] forged again",
       disposition: "enforce", statusCode: 0 }));
     return null;`,
  );
  await waitFor("the report", () => appLog().includes("forged by the page"), 15000);
  const lines = appLog().split(/\r?\n|\r/);
  assert.deepEqual(
    lines.filter((line) => line.startsWith("[auth] forged")),
    [],
  );
  assert.ok(lines.some((line) => line.startsWith("[csp] blocked script-src\\n[auth] forged by the page")));
  await pageStillWorks("forged-log");
});

// The main screens at the smallest window the app allows (1000×600), reached with real X
// clicks and keys: the notebook, the consent row and its heads-up, a status message, the
// shortcuts, the sign-in screen and its workspaces, the signed-in top bar and account menu, the
// clean notes, the transcript and the demo. On each, the page is read for text on top of other text and
// for text cut off without an ellipsis, and a screenshot is kept (e2e/artifacts/small-*.png).
//
// E2E_BEFORE=1 walks an older build (QUILLARY_APP) for comparison: the screenshots are named
// before-small-* and the problems are printed instead of failing the journey.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { test } from "node:test";

import { App, FakeService, freshHome, removeHome, layoutProblems, sleep, waitFor, XWindow } from "../lib/index.js";

const BEFORE = process.env.E2E_BEFORE === "1";
const LONG_ORG = "Northern Rivers Community Legal Centre and Tenancy Advice Service";

test("small window: every main screen readable at 1000×600 with real input", async (t) => {
  const service = await FakeService.start();
  await service.users({
    "al@x.io": {
      email: "al@x.io",
      orgs: [
        { id: "org-long", name: LONG_ORG, slug: "nrclc", role: "owner" },
        { id: "org-2", name: "Acme", slug: "acme", role: "member" },
      ],
    },
  });
  const home = freshHome("small");
  const app = await App.launch({ home, env: { ...service.env, TZ: "Australia/Perth" } });
  const failures = [];
  const check = async (what, fn) => {
    try {
      await fn();
    } catch (error) {
      failures.push(`${what}: ${error.message}`);
      if (BEFORE) t.diagnostic(`${what}: ${error.message}`);
    }
  };
  const screen = async (name) => {
    await sleep(250);
    await app.screenshot(`${BEFORE ? "before-" : ""}small-${name}`);
    await check(`screen ${name}`, async () => {
      const problems = await layoutProblems(app);
      for (const p of problems) t.diagnostic(`${name}: ${p.kind} ${p.what}`);
      assert.deepEqual(problems, [], `${name}: ${problems.map((p) => `${p.kind} ${p.what}`).join("; ")}`);
    });
  };
  const left = (css, text) =>
    app.execute(
      "return [...document.querySelectorAll(arguments[0])].find(e => e.innerText.trim() === arguments[1])?.getBoundingClientRect().left ?? null",
      css,
      text,
    );
  const top = (css) => app.execute("return document.querySelector(arguments[0])?.getBoundingClientRect().top ?? null", css);

  try {
    await waitFor("the editor", () => app.execute("return !!document.querySelector('.notebook [contenteditable=true]')"), 30000);
    const win = await XWindow.of(app);
    await win.resize(1000, 600);
    await screen("1-notebook");

    // The heads-up: copied, and said so, with the row as it was.
    await win.click(".consent-undo", "Copy a heads-up");
    await check("the heads-up confirmation", () =>
      waitFor("the copy note", () => app.execute("return document.querySelector('.consent-copied')?.innerText ?? ''"), 10000),
    );
    await screen("2-heads-up");

    // Confirming consent: the lock hint goes, and Start listening stays where it was.
    const startBefore = await left(".capture-controls .btn", "Start listening");
    await win.click(".consent-ack input");
    await waitFor("Start enabled", () => app.execute("return !document.querySelector('.capture-controls .btn.primary').disabled"), 5000);
    await check("Start listening keeps its place", async () =>
      assert.equal(await left(".capture-controls .btn", "Start listening"), startBefore),
    );
    await screen("3-consent-confirmed");

    // A status message: the workspace under it does not move.
    const workspaceTop = await top(".workspace");
    await win.click(".more-btn");
    await win.click(".note-more-menu button", "Copy as Markdown");
    await waitFor("the status", () => app.execute("return document.querySelector('.statusbar .status-text')?.innerText ?? ''"), 5000);
    await check("the workspace stays put under a message", async () => assert.equal(await top(".workspace"), workspaceTop));
    await screen("4-status");

    await win.click(".kbd-btn");
    await waitFor("the shortcuts", () => app.execute("return !!document.querySelector('.shortcuts-panel')"), 5000);
    await screen("5-shortcuts");
    await win.clickAt(8, 592);
    await waitFor("the shortcuts closed", () => app.execute("return !document.querySelector('.shortcuts-panel')"), 5000);

    // Sign-in: the screen with its tag lines, the address and the code typed, a workspace.
    await win.click(".topbar .hotkey-chip", "Sign in");
    await waitFor("the sign-in screen", () => app.execute("return !!document.querySelector('.login-input')"), 5000);
    await sleep(1200); // the tag lines at their resting place
    await screen("6-sign-in");
    await win.click(".login-input");
    await win.type("al@x.io");
    await win.key("Return");
    await waitFor("the code step", () => app.execute("return !!document.querySelector('.otp-row')"), 10000);
    await sleep(200);
    await win.type("123456");
    await waitFor("the workspace step", () => app.execute("return document.querySelectorAll('.login-org').length === 2"), 10000);
    await screen("7-workspaces");
    await win.click(".login-org");
    await waitFor("the notebook again", () => app.execute("return !document.querySelector('.login-screen') && !!document.querySelector('.acct-chip')"), 10000);
    await screen("8-signed-in");

    await win.click(".acct-chip");
    await waitFor("the account menu", () => app.execute("return !!document.querySelector('.acct-menu')"), 5000);
    await screen("9-account-menu");
    await win.click(".acct-chip");

    // Clean notes from a fuse, shown as the service wrote them, line breaks kept.
    await win.click(".notebook [contenteditable=true]");
    await win.type("Call with Ann about the lease");
    await win.click(".topbar .btn", "Fuse notes");
    await waitFor("the clean notes", () => app.execute("return document.querySelector('.cleannotes-panel .out')?.innerText.includes('Fake clean notes')"), 15000);
    await check("clean notes as plain text", async () => {
      const text = await app.execute("return document.querySelector('.cleannotes-panel .out').innerText");
      assert.equal(text, "## Summary\n- Fake clean notes.\n");
    });
    await screen("10-clean-notes");

    await win.click(".rail-tab", "Transcript");
    await waitFor("the transcript tab", () => app.execute("return !!document.querySelector('.transcript-edit')"), 5000);
    await check("the speech set-up line", async () => {
      const line = await app.execute("return document.querySelector('.transcript-panel .speech-setup')?.innerText ?? ''");
      assert.match(line, /^Speech-to-text is not set up \(see “Speech set-up” in the README\): put whisper-cli and the model ggml-small\.en\.bin in .*lf-quillary\/whisper\.$/);
    });
    await screen("11-transcript");

    // The demo, from the account menu's "+ Add account": its chips in the top bar.
    await win.click(".acct-chip");
    await win.click(".acct-add");
    await win.click(".login-demo");
    await waitFor("the demo", () => app.execute("return !!document.querySelector('.demo-pill')"), 15000);
    await screen("12-demo");

    if (!BEFORE) assert.deepEqual(failures, []);
  } finally {
    await app.quit();
    await service.stop();
    await removeHome(home);
  }
});

// An update found while the window is in use: its notice floats over the window's corner, so the
// controls stay where the pointer expects them, and it is read whole at 1000×600. The update
// server (https on 127.0.0.1 with a certificate of the journey's own) says "no update" until the
// journey lets it offer one.
test("small window: a notice that appears moves none of the controls", async () => {
  const home = freshHome("small-notice");
  const cert = path.join(home, "update-ca.pem");
  const keyFile = path.join(home, "update-key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyFile, "-out", cert], { stdio: "ignore" });
  let offering = false;
  const server = https.createServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(cert) }, (req, res) => {
    if (!offering) {
      res.writeHead(204).end();
      return;
    }
    const manifest = {
      version: "99.0.0",
      notes: "- Faster start on large notebooks\n- Transcripts keep their speaker names\n- Fixes",
      platforms: { "linux-x86_64": { url: `https://127.0.0.1:${server.address().port}/quillary`, signature: "c2ln" } },
    };
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(manifest));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const app = await App.launch({
    home,
    env: {
      QUILLARY_UPDATE_TEST: "1",
      QUILLARY_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/latest.json`,
      QUILLARY_UPDATE_PUBKEY: "a2V5",
      QUILLARY_UPDATE_CA: cert,
      no_proxy: "127.0.0.1",
      NO_PROXY: "127.0.0.1",
    },
  });
  const places = () =>
    app.execute(`return [".topbar .btn", ".topbar .hotkey-chip", ".consent-wrap", ".workspace", ".new-note-row"].map((css) => {
      const r = document.querySelector(css)?.getBoundingClientRect();
      return r ? css + " " + Math.round(r.left) + "," + Math.round(r.top) : css + " missing";
    });`);
  try {
    await waitFor("the editor", () => app.execute("return !!document.querySelector('.notebook [contenteditable=true]')"), 30000);
    const win = await XWindow.of(app);
    await win.resize(1000, 600);
    await sleep(250);
    const before = await places();

    offering = true;
    await app.execute("window.dispatchEvent(new Event('focus'))");
    await waitFor("the update notice", () => app.execute("return !!document.querySelector('.update-banner')"), 15000);
    await sleep(250);
    await app.screenshot("small-13-update-notice");
    assert.deepEqual(await places(), before);
    assert.match(await app.execute("return document.querySelector('.update-banner').innerText"), /Quillary 99\.0\.0 is ready\. Here's what's in it:/);
    const box = await app.execute("const r = document.querySelector('.update-banner').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];");
    assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= 1000 && box[3] <= 600, `the notice lies inside the window: ${box}`);
    assert.deepEqual(await layoutProblems(app), []);
    // Its button is what a click on it reaches.
    assert.equal(
      await app.execute("const b = document.querySelector('.update-banner button').getBoundingClientRect(); return document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2)?.innerText ?? ''"),
      "Restart to update",
    );
  } finally {
    await app.quit();
    server.close();
    await removeHome(home);
  }
});

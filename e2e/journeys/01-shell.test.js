// The app starts with its window and the embedded page, the bridge answers and refuses as it
// should, and the page's local storage survives a reload and a restart.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, test } from "node:test";

import { App, clickElement, freshHome, removeHome, key, typeText, waitFor } from "../lib/index.js";

let home;
let app;

// The desktop's default handler for web, mail and phone links, in the journey's own home: a
// script that writes down each address it is given instead of opening a browser.
function installFakeBrowser(dir) {
  const recorder = path.join(dir, "record-url.sh");
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${path.join(dir, "opened-urls.txt")}"\n`, { mode: 0o755 });
  const apps = path.join(dir, ".local", "share", "applications");
  fs.mkdirSync(apps, { recursive: true });
  const schemes = ["http", "https", "mailto", "tel"].map((s) => `x-scheme-handler/${s}`);
  fs.writeFileSync(
    path.join(apps, "e2e-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=E2E Browser\nExec=${recorder} %u\nMimeType=${schemes.join(";")};\nNoDisplay=true\n`,
  );
  fs.mkdirSync(path.join(dir, ".config"), { recursive: true });
  fs.writeFileSync(
    path.join(dir, ".config", "mimeapps.list"),
    `[Default Applications]\n${schemes.map((s) => `${s}=e2e-browser.desktop`).join("\n")}\n`,
  );
}

function openedUrls() {
  const file = path.join(home, "opened-urls.txt");
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

// Launched by the first test that runs, so that a run filtered to other journeys starts nothing.
async function running() {
  if (!app) {
    if (!home) {
      home = freshHome("shell");
      installFakeBrowser(home);
    }
    app = await App.launch({ home });
  }
  return app;
}

after(async () => {
  if (app) await app.quit();
  if (home) await removeHome(home);
});

test("the window shows the embedded page of the program's own origin", async () => {
  await running();
  const url = await app.client.url();
  assert.match(url, /^quillary:\/\/app\//);
  const index = await app.execute(
    "return fetch('/index.html').then(r => r.text().then(t => ({ status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'), length: t.length })));",
  );
  assert.equal(index.status, 200);
  assert.equal(index.type, "text/html");
  assert.match(index.csp, /script-src 'self'/);
  assert.ok(index.length > 0);
  const missing = await app.execute("return fetch('/assets/no-such-file.js').then(r => r.status);");
  assert.equal(missing, 404);
  const route = await app.execute("return fetch('/some/page/route').then(r => r.headers.get('content-type'));");
  assert.equal(route, "text/html");
  const title = await app.client.title();
  assert.equal(typeof title, "string");
  const rect = await app.client.windowRect();
  assert.equal(rect.width, 1320);
  assert.equal(rect.height, 800);
  await app.screenshot("01-shell");
});

test("a plugin command outside the granted set is refused with the ACL text", async () => {
  await running();
  for (const name of ["plugin:window|set_title", "plugin:global-shortcut|register", "plugin:nosuch|thing"]) {
    const answer = await app.invoke(name, {});
    assert.deepEqual(answer, { ok: false, error: `Command ${name} not allowed by ACL`, errorType: "string" });
  }
});

test("an unknown command is not found", async () => {
  await running();
  const answer = await app.invoke("No_such_command", {});
  assert.deepEqual(answer, { ok: false, error: "Command No_such_command not found", errorType: "string" });
});

test("the opener hands web and mail links to the desktop, and nothing else", async () => {
  await running();
  const refused = await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
  assert.deepEqual(refused, { ok: false, error: "Not allowed to open url file:///etc/passwd", errorType: "string" });
  assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "https://example.com/privacy" }), { ok: true, value: null });
  assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "mailto:team@example.com" }), { ok: true, value: null });
  await waitFor("the desktop's handler", () => openedUrls().length >= 2, 10000);
  assert.deepEqual(openedUrls(), ["https://example.com/privacy", "mailto:team@example.com"]);
});

test("a click on a link for a new window goes to the opener, unless the page handled it", async () => {
  await running();
  await app.execute(`
    for (const [id, href, cancel] of [["open", "https://example.com/review", false], ["handled", "https://example.com/handled", true], ["local", "file:///etc/hostname", false]]) {
      const a = document.createElement("a");
      a.id = "e2e-" + id; a.href = href; a.target = "_blank"; a.textContent = id;
      a.style.cssText = "position:fixed;top:" + (10 + 30 * document.querySelectorAll("a[id^=e2e-]").length) + "px;left:10px;z-index:99999;background:#fff";
      if (cancel) a.addEventListener("click", (e) => e.preventDefault());
      document.body.appendChild(a);
    }
    return null;`);
  const before = openedUrls().length;
  for (const id of ["handled", "local", "open"]) await app.client.click(await app.client.findElement(`#e2e-${id}`));
  await waitFor("the link's address", () => openedUrls().length > before, 10000);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(openedUrls().slice(before), ["https://example.com/review"]);
  assert.match(await app.client.url(), /^quillary:\/\/app\//);
  await app.execute("document.querySelectorAll('a[id^=e2e-]').forEach((a) => a.remove()); return null;");
});

test("events reach a listener until it unlistens", async () => {
  await running();
  const result = await app.client.executeAsync(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__QUILLARY_IPC__;
     const handler = ipc.transformCallback(() => {});
     ipc.invoke("plugin:event|listen", { event: "e2e-probe", target: { kind: "Any" }, handler })
       .then((eventId) => ipc.invoke("plugin:event|unlisten", { event: "e2e-probe", eventId }).then((v) => done({ eventId, v })))
       .catch((e) => done({ error: String(e) }));`,
  );
  assert.equal(typeof result.eventId, "number");
  assert.equal(result.v, null);
});

test("a page that navigates away stays on the program's own origin", async () => {
  await running();
  // A web address, and a local file as a drop onto the window would open it.
  for (const target of ["https://example.com/", "file:///etc/hostname"]) {
    await app.execute(`window.location.href = ${JSON.stringify(target)}; return null;`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.match(await app.client.url(), /^quillary:\/\/app\//);
  }
  const opened = await app.execute("return window.open('https://example.com/') === null;");
  assert.equal(opened, true);
});

test("the page's policy blocks inline scripts and the app reports it", async () => {
  await running();
  const ran = await app.client.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__inlineRan = false;
     const s = document.createElement("script");
     s.textContent = "window.__inlineRan = true;";
     document.head.appendChild(s);
     setTimeout(() => done(window.__inlineRan), 300);`,
  );
  assert.equal(ran, false);
  await waitFor("the report on stderr", () => app.log.join("").includes("[csp] blocked script-src"), 5000);
});

test("a real pointer and keyboard reach the element where the page shows it", async () => {
  await running();
  await app.execute(`
    const box = document.createElement("input");
    box.id = "e2e-input";
    box.style.cssText = "position:fixed;top:200px;left:300px;width:160px;height:30px;z-index:99999";
    window.__e2eDowns = [];
    box.addEventListener("mousedown", (e) => window.__e2eDowns.push([e.clientX, e.clientY, e.button, e.isTrusted]));
    document.body.appendChild(box);
    return null;`);
  try {
    const point = await clickElement(app, "#e2e-input");
    assert.deepEqual(point.rect, { x: 300, y: 200, width: 160, height: 30 });
    await typeText("hello");
    await key("BackSpace", "shift+1");
    await waitFor("the typed text", async () => (await app.execute("return document.getElementById('e2e-input').value;")) === "hell!", 5000);
    assert.equal(await app.execute("return document.activeElement?.id;"), "e2e-input");
    assert.deepEqual(await app.execute("return window.__e2eDowns;"), [[380, 215, 0, true]]);
  } finally {
    await app.execute("document.getElementById('e2e-input')?.remove(); return null;");
  }
});

test("local storage survives a reload and a restart", async () => {
  await running();
  await app.execute("localStorage.setItem('e2e_probe', 'kept ✓'); return null;");
  await app.reload();
  assert.equal(await app.execute("return localStorage.getItem('e2e_probe');"), "kept ✓");
  await app.quit();
  app = await App.launch({ home });
  assert.equal(await app.execute("return localStorage.getItem('e2e_probe');"), "kept ✓");
});

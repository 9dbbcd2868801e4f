// The real app in a Wayland session: a headless weston as the compositor, no X11 display at
// all, GTK's own Wayland backend, and the stand-in desktop portal (tests/hotkeys/
// portal_standin.py) on a private session bus for the global shortcuts. The step
// scripts/test.d/36-wayland.sh starts all three and names them in WAYLAND_DISPLAY and
// DBUS_SESSION_BUS_ADDRESS.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, freshHome, storedNotes, ui, waitFor } from "../lib/index.js";

// A call on the stand-in's control object; answers gdbus's printed reply, e.g. "(true,)".
const standIn = (method, ...args) =>
  execFileSync("gdbus", [
    "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path", "/org/quillary/StandIn",
    "--method", `org.quillary.StandIn.${method}`, ...args,
  ]).toString().trim();

test("on Wayland the window, the notes and the portal's shortcuts all work", async () => {
  assert.ok(process.env.WAYLAND_DISPLAY, "the step names the compositor");
  assert.ok(!process.env.DISPLAY, "no X11 display: the window can only be a Wayland one");
  const home = freshHome("wayland");
  const app = await App.launch({ home, env: { GDK_BACKEND: "wayland" } });
  try {
    const page = ui(app);
    // The page loaded (launch waited for its bridge); a note typed in it reaches the disk.
    await page.waitForEditor();
    await page.typeInEditor("Wayland call notes");
    await page.waitForTitle("Wayland call notes");
    await waitFor("the note on disk", () => storedNotes(home).some((n) => n.title === "Wayland call notes"), 15000);

    // Set-up bound both shortcuts with the desktop.
    const calls = JSON.parse(standIn("Calls").slice(2, -3));
    assert.equal(calls[0], "CreateSession");
    assert.equal(calls.at(-1), "BindShortcuts Ctrl+Alt+L=CTRL+ALT+l Ctrl+Alt+T=CTRL+ALT+t");

    const heard = await app.recordHotkeyEvents();
    assert.equal(standIn("Press", "CTRL+ALT+l"), "(true,)");
    await waitFor("the listen shortcut on the page", async () => (await heard()).length > 0, 15000);
    assert.deepEqual(await heard(), ["toggle-listen"]);
    // The release is no press; the temporary-note shortcut after it is the next thing heard.
    assert.equal(standIn("Release", "CTRL+ALT+l"), "(true,)");
    assert.equal(standIn("Press", "CTRL+ALT+t"), "(true,)");
    await waitFor("the temporary-note shortcut", async () => (await heard()).length > 1, 15000);
    assert.deepEqual(await heard(), ["toggle-listen", "temp-note"]);

    // A change from the shortcut panel, where the user takes other keys in the desktop's
    // dialog: the page shows, and the file keeps, the keys the desktop bound.
    standIn("Choose", "Ctrl+Shift+K", "LOGO+SHIFT+k");
    await page.click("button.kbd-btn");
    await page.clickText(".shortcuts-panel button", "Change");
    await app.execute(
      "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, shiftKey: true, bubbles: true }));",
    );
    await page.waitFor(
      "the bound keys in the panel",
      "return document.querySelector('.shortcuts-panel .hotkey-chip')?.innerText === 'Shift+Super+K'",
    );
    await page.waitForStatus("Global hotkey set to Shift+Super+K");
    const settings = fs.readFileSync(path.join(home, "lf-quillary", "settings.json"), "utf8");
    assert.equal(settings, '{"hotkey":"Shift+Super+K"}');
    await app.screenshot("08-wayland");
  } finally {
    await app.quit();
  }
});

// The global hotkeys of the real app: keys typed into the display by xdotool, from outside the
// window, reach the page as "toggle-listen" and "temp-note"; a shortcut changed from the page
// takes the old one's place at once and is kept in settings.json.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, freshHome, removeHome, key as press, sleep, waitFor } from "../lib/index.js";

test("the hotkeys reach the page from outside the window and survive a change from the page", async () => {
  const home = freshHome("hotkeys");
  const app = await App.launch({ home });
  try {
    const heard = await app.recordHotkeyEvents();
    const heardAfter = async (count, what) => {
      await waitFor(what, async () => (await heard()).length > count, 15000);
      return heard();
    };

    await press("ctrl+alt+l");
    assert.deepEqual(await heardAfter(0, "the listen shortcut"), ["toggle-listen"]);
    await press("ctrl+alt+t");
    assert.deepEqual(await heardAfter(1, "the temporary-note shortcut"), ["toggle-listen", "temp-note"]);

    assert.deepEqual(await app.invoke("set_hotkey", { shortcut: "Ctrl+Shift+K" }), { ok: true, value: null });
    // The old shortcut is let go: the temporary-note shortcut after it is the next thing heard.
    await press("ctrl+alt+l");
    await sleep(300);
    await press("ctrl+alt+t");
    assert.deepEqual((await heardAfter(2, "the marker")).slice(2), ["temp-note"]);
    await press("ctrl+shift+k");
    assert.deepEqual((await heardAfter(3, "the new shortcut")).slice(3), ["toggle-listen"]);

    assert.deepEqual(await app.invoke("get_hotkey"), { ok: true, value: "Ctrl+Shift+K" });
    const settings = fs.readFileSync(path.join(home, "lf-quillary", "settings.json"), "utf8");
    assert.equal(settings, '{"hotkey":"Ctrl+Shift+K"}');
    await app.screenshot("03-hotkeys");
  } finally {
    await app.quit();
    await removeHome(home);
  }
});

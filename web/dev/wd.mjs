// A minimal WebDriver client for looking at the page under MiniBrowser (dev only).
import { writeFileSync } from "node:fs";
const base = process.env.WD ?? "http://127.0.0.1:4499";
async function call(method, path, body) {
  const r = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
  const j = await r.json();
  if (j.value && j.value.error) throw new Error(`${path}: ${j.value.error} ${j.value.message}`);
  return j.value;
}
export async function session() {
  const v = await call("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": {
    binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", args: ["--automation"] } } } });
  const id = v.sessionId;
  const s = (m, p, b) => call(m, `/session/${id}${p}`, b);
  return {
    go: (url) => s("POST", "/url", { url }),
    exec: (script, args = []) => s("POST", "/execute/sync", { script, args }),
    execAsync: (script, args = []) => s("POST", "/execute/async", { script, args }),
    find: async (css) => (await s("POST", "/element", { using: "css selector", value: css }))["element-6066-11e4-a52e-4f735466cecf"],
    click: (el) => s("POST", `/element/${el}/click`, {}),
    type: (el, text) => s("POST", `/element/${el}/value`, { text }),
    shot: async (file) => writeFileSync(file, Buffer.from(await s("GET", "/screenshot"), "base64")),
    setRect: (w, h) => s("POST", "/window/rect", { width: w, height: h }),
    quit: () => s("DELETE", ""),
  };
}
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

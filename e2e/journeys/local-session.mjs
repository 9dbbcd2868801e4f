// Stand-in for the shared harness while it is not there: one WebKitWebDriver on WD_URL driving
// the app at QUILLARY_BIN. The driver's environment (HOME) is the app's.
export async function startApp() {
  const base = process.env.WD_URL ?? "http://127.0.0.1:4500";
  const call = async (method, p, body) => {
    const r = await fetch(base + p, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
    const j = await r.json();
    if (j.value && j.value.error) throw new Error(`${p}: ${j.value.error} ${j.value.message}`);
    return j.value;
  };
  const v = await call("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: process.env.QUILLARY_BIN, args: ["--automation"] } } } });
  return {
    command: (method, p, body) => call(method, `/session/${v.sessionId}${p}`, body),
    quit: () => call("DELETE", `/session/${v.sessionId}`),
  };
}

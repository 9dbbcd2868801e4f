// Shows that the bridge answers: one round trip through the native side.
const status = document.getElementById("bridge");
window.__QUILLARY_IPC__
  .invoke("plugin:event|listen", { event: "placeholder-ready", target: { kind: "Any" }, handler: window.__QUILLARY_IPC__.transformCallback(() => {}) })
  .then(() => { status.textContent = "Bridge: answering"; })
  .catch((e) => { status.textContent = "Bridge: " + String(e); });

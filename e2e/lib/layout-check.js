// Reads the page as it is drawn and lists text that a person could not read whole: two
// visible pieces of text on top of each other, or text cut off without an ellipsis (by its
// box, or by the window's edge outside anything that scrolls).

const SCRIPT = String.raw`
const problems = [];
const vw = window.innerWidth, vh = window.innerHeight;
const label = (el) => {
  const cls = typeof el.className === "string" && el.className ? "." + el.className.trim().split(/\s+/).join(".") : "";
  return el.tagName.toLowerCase() + cls + ' "' + (el.innerText || el.placeholder || "").trim().slice(0, 40) + '"';
};
const shown = (el) => {
  for (let e = el; e; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.display === "none" || s.visibility === "hidden" || Number(s.opacity) < 0.05) return false;
    if (e.getAttribute("aria-hidden") === "true" && !e.classList.contains("login-phrases")) return false;
  }
  return true;
};
const scrolls = (el) => {
  for (let e = el.parentElement; e; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (/(auto|scroll)/.test(s.overflowY + s.overflowX) && (e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1)) return true;
  }
  return false;
};

// The part of a box that its clipping ancestors let through (an ellipsis cuts the text's box).
const clipped = (el, r) => {
  let left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  for (let e = el; e && e !== document.body; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (/(hidden|clip|auto|scroll)/.test(s.overflowX + s.overflowY)) {
      const c = e.getBoundingClientRect();
      left = Math.max(left, c.left); right = Math.min(right, c.right);
      top = Math.max(top, c.top); bottom = Math.min(bottom, c.bottom);
    }
  }
  return { left, top, right, bottom, width: right - left, height: bottom - top };
};

// Every piece of visible text, by its text node's own boxes.
const pieces = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (!n.nodeValue.trim()) continue;
  const el = n.parentElement;
  if (!el || el.closest("script, style, option, .bn-side-menu, .bn-formatting-toolbar") || !shown(el)) continue;
  const range = document.createRange();
  range.selectNodeContents(n);
  for (const box of range.getClientRects()) {
    const r = clipped(el, box);
    if (r.width < 1 || r.height < 1) continue;
    pieces.push({ el, r, ghost: getComputedStyle(el).pointerEvents === "none" });
  }
}
const onTop = (p) => {
  if (p.ghost) return true;
  const x = Math.min(Math.max(p.r.left + p.r.width / 2, 0), vw - 1), y = Math.min(Math.max(p.r.top + p.r.height / 2, 0), vh - 1);
  const hit = document.elementFromPoint(x, y);
  return !!hit && (hit === p.el || p.el.contains(hit) || hit.contains(p.el));
};
const visible = pieces.filter(onTop);
const seen = new Set();
for (let i = 0; i < visible.length; i++) {
  for (let j = i + 1; j < visible.length; j++) {
    const a = visible[i], b = visible[j];
    if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el)) continue;
    const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
    const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
    if (w > 2 && h > 2) {
      const key = label(a.el) + " / " + label(b.el);
      if (!seen.has(key)) problems.push({ kind: "overlap", what: key });
      seen.add(key);
    }
  }
}
// A ghost (the sign-in tag lines) must also keep clear of the boxes it lies behind.
for (const g of pieces.filter((p) => p.ghost)) {
  for (const card of document.querySelectorAll(".login-card")) {
    const c = card.getBoundingClientRect();
    if (g.r.right > c.left + 2 && g.r.left < c.right - 2 && g.r.bottom > c.top + 2 && g.r.top < c.bottom - 2)
      problems.push({ kind: "overlap", what: label(g.el) + " / behind " + label(card) });
  }
}

// Cut text: a box narrower than its text without an ellipsis, and text past the window's edge.
const textEls = new Set(visible.map((p) => p.el));
for (const el of textEls) {
  const s = getComputedStyle(el);
  for (let e = el; e && e !== document.body; e = e.parentElement) {
    const es = getComputedStyle(e);
    if (!/(hidden|clip)/.test(es.overflowX)) continue;
    if (e.scrollWidth > e.clientWidth + 1 && es.textOverflow !== "ellipsis" && getComputedStyle(el).textOverflow !== "ellipsis" && !/(auto|scroll)/.test(es.overflowY))
      problems.push({ kind: "cut", what: label(el) + " in " + label(e) });
    break;
  }
  const r = el.getBoundingClientRect();
  if ((r.right > vw + 1 || r.bottom > vh + 1 || r.left < -1) && !scrolls(el)) problems.push({ kind: "off-window", what: label(el) });
}
// Placeholders: the text must fit the box or be cut with an ellipsis.
const ctx = document.createElement("canvas").getContext("2d");
for (const input of document.querySelectorAll("input[placeholder], textarea[placeholder]")) {
  if (!shown(input) || input.value || input.tagName === "TEXTAREA") continue;
  const ps = getComputedStyle(input, "::placeholder");
  ctx.font = ps.fontStyle + " " + ps.fontWeight + " " + ps.fontSize + " " + ps.fontFamily;
  const is = getComputedStyle(input);
  const room = input.clientWidth - parseFloat(is.paddingLeft) - parseFloat(is.paddingRight);
  if (ctx.measureText(input.placeholder).width > room + 1 && is.textOverflow !== "ellipsis")
    problems.push({ kind: "cut", what: "placeholder " + label(input) });
}
return problems;
`;

/** The problems of the page as drawn now: [{kind, what}]. */
export function layoutProblems(app) {
  return app.execute(SCRIPT);
}

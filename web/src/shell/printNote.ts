// Printing the open note. The print dialog names its job and the PDF it saves after the page's
// title, so for the length of the print the page carries the note's title.

/** Prints the page under `title`; the page's own title comes back once printing is done. */
export function printUnderTitle(title: string, win: Window = window): void {
  const doc = win.document;
  const own = doc.title;
  const shown = title.trim();
  if (shown !== "") doc.title = shown;
  win.addEventListener("afterprint", () => void (doc.title = own), { once: true });
  win.print();
}

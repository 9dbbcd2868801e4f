// An answer's envelope as its UTF-8 bytes, its array of records indexed where they lie, so that
// a worker can keep a large answer compactly and read a record, or a run of them, when it needs
// them.

/** How a command's answer whose value is an array begins. */
const HEAD = ascii('{"ok":true,"value":[');
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;

function ascii(text: string): Uint8Array {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/** Where the records of an answer lie: record k is bytes [starts[k], starts[k + 1] - 1). */
export interface RecordIndex {
  count: number;
  starts: Uint32Array;
}

/** The records of an answer written as `{"ok":true,"value":[…]}`, found by one walk over the
 *  bytes that steps over strings (whose quotes it finds natively) and counts brackets, without
 *  parsing. (UTF-8 puts no ASCII byte inside a character of more, so the walk need not decode.)
 *  Nothing for an answer of another shape, which the caller parses whole. The records themselves
 *  are not checked: one that is no JSON fails when it is read. */
export function indexRecords(bytes: Uint8Array): RecordIndex | null {
  if (bytes.length < HEAD.length || HEAD.some((c, i) => bytes[i] !== c)) return null;
  let starts = new Uint32Array(1024);
  let count = 0;
  let depth = 0;
  let end = -1;
  let empty = true;
  for (let i = HEAD.length; i < bytes.length; i++) {
    const c = bytes[i];
    if (c === QUOTE) {
      // The string's end: the next quote that an even number of backslashes precedes.
      for (;;) {
        i = bytes.indexOf(QUOTE, i + 1);
        if (i < 0) return null;
        let slashes = 0;
        while (bytes[i - 1 - slashes] === BACKSLASH) slashes += 1;
        if (slashes % 2 === 0) break;
      }
    } else if (c === 0x7b || c === 0x5b) {
      depth += 1;
    } else if (c === 0x7d || c === 0x5d) {
      depth -= 1;
      if (depth < 0) {
        end = i;
        break;
      }
    } else if (c === COMMA && depth === 0) {
      if (count + 2 >= starts.length) {
        const more = new Uint32Array(starts.length * 2);
        more.set(starts);
        starts = more;
      }
      starts[++count] = i + 1;
      continue;
    } else if (isSpace(c)) {
      continue;
    }
    empty = false;
  }
  if (end < 0 || bytes[end] !== 0x5d || bytes[end + 1] !== 0x7d) return null;
  for (let i = end + 2; i < bytes.length; i++) if (!isSpace(bytes[i])) return null;
  if (empty) return count === 0 ? { count: 0, starts: new Uint32Array([HEAD.length]) } : null;
  // Each record ends a byte before the next begins; the last one before the array's end.
  starts[0] = HEAD.length;
  starts[++count] = end + 1;
  return { count, starts: starts.slice(0, count + 1) };
}

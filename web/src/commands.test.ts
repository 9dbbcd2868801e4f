/// <reference types="node" />
// The page's command map against the native side's own tables, read from their sources: every
// command of the program's tables is in the map and nothing else is, with the same argument keys
// read the same way; the framework's plugin commands the map names exist with the keys given.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { call, COMMANDS, type ArgKind } from "./commands";
import { installFakeBridge, removeFakeBridge } from "./testing/fakeBridge";

const nativeRoot = fileURLToPath(new URL("../../src", import.meta.url));
const pageRoot = fileURLToPath(new URL(".", import.meta.url));

function sourceFiles(folder: string, ending: RegExp): { path: string; text: string }[] {
  const found: { path: string; text: string }[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "node_modules") found.push(...sourceFiles(path, ending));
    } else if (ending.test(entry.name)) {
      found.push({ path, text: readFileSync(path, "utf8") });
    }
  }
  return found;
}

/** The text from the brace at `open` to the brace that closes it, skipping strings, characters
 *  and comments. */
function braced(text: string, open: number): string {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      for (i++; i < text.length && text[i] !== c; i++) if (text[i] === "\\") i++;
    } else if (c === "/" && text[i + 1] === "/") {
      i = text.indexOf("\n", i);
      if (i < 0) break;
    } else if (c === "{") {
      depth++;
    } else if (c === "}" && --depth === 0) {
      return text.slice(open, i + 1);
    }
  }
  throw new Error(`unclosed brace at ${open}`);
}

type Keys = Record<string, ArgKind>;

const readerKinds: Record<string, ArgKind> = {
  text: "text",
  opt_text: "optText",
  opt_bool: "optBool",
  integer: "integer",
  unsigned_integer: "unsigned",
  texts: "texts",
  any: "any",
  record: "record",
};
const tableKinds: Record<string, ArgKind> = {
  Text: "text",
  OptText: "optText",
  OptBool: "optBool",
  Integer: "integer",
  Any: "any",
  Record: "record",
};

/** Keys read through `args.<reader>("key")` in a command's row, or in a function of the same
 *  file that the row calls to make its body. */
function keysReadIn(row: string, file: string): Keys {
  const keys: Keys = {};
  const readIn = (text: string) => {
    for (const m of text.matchAll(/\bargs\.(\w+)\("(\w+)"/g)) {
      const kind = readerKinds[m[1]];
      if (kind) keys[m[2]] = kind;
    }
  };
  readIn(row);
  for (const m of row.matchAll(/\b(\w+)\(/g)) {
    const definition = new RegExp(`\\bCommandBody\\s+${m[1]}\\([^)]*\\)\\s*\\{`).exec(file);
    if (definition) readIn(braced(file, definition.index + definition[0].length - 1));
  }
  return keys;
}

/** Keys of a row that lists its readers: `{"key", ArgKind::X}`, or a constant naming a kind. */
function keysListedIn(row: string, file: string): Keys {
  const aliases: Record<string, string> = {};
  for (const m of file.matchAll(/constexpr\s+ArgKind\s+(\w+)\s*=\s*ArgKind::(\w+);/g)) aliases[m[1]] = m[2];
  const keys: Keys = {};
  for (const m of row.matchAll(/\{"(\w+)",\s*(?:ArgKind::(\w+)|(\w+))/g)) {
    const kind = tableKinds[m[2] ?? aliases[m[3]]];
    if (kind) keys[m[1]] = kind;
  }
  return keys;
}

/** The program's own commands as the native tables declare them. */
function nativeCommands(): Map<string, Keys> {
  const commands = new Map<string, Keys>();
  const add = (name: string, keys: Keys) => {
    expect(commands.has(name), `${name} is declared twice`).toBe(false);
    commands.set(name, keys);
  };
  for (const { text } of sourceFiles(nativeRoot, /\.cpp$/)) {
    // A table entry: {"name", Mode::Sync, body…}.
    for (const m of text.matchAll(/\{"([a-z_]+)",\s*Mode::/g)) add(m[1], keysReadIn(braced(text, m.index), text));
    // A row of a table that names its readers: {"name", "/service/path", {readers…}, …}.
    for (const m of text.matchAll(/\{"([a-z_]+)",\s*"\/[^"]*",/g)) add(m[1], keysListedIn(braced(text, m.index), text));
  }
  return commands;
}

/** The framework's plugin commands: "plugin:<plugin>|<command>" with the keys its handler reads. */
function pluginCommands(): Map<string, Keys> {
  const commands = new Map<string, Keys>();
  const framework = join(nativeRoot, "framework");
  for (const { path, text } of sourceFiles(framework, /\.cpp$/)) {
    const plugin = /(\w+)_plugin\.cpp$/.exec(path)?.[1] ?? (path.endsWith("/app.cpp") ? "event" : null);
    if (!plugin) continue;
    for (const m of text.matchAll(/\bcommand\s*[!=]=\s*"(\w+)"/g)) commands.set(`plugin:${plugin}|${m[1]}`, {});
    for (const m of text.matchAll(/\bplugin_(text|unsigned)_arg\([^,]+,\s*"(\w+)",\s*"(\w+)"\)/g)) {
      const keys = commands.get(`plugin:${plugin}|${m[3]}`) ?? {};
      keys[m[2]] = m[1] === "text" ? "text" : "unsigned";
      commands.set(`plugin:${plugin}|${m[3]}`, keys);
    }
  }
  return commands;
}

function mapped(name: string): Keys {
  const spec: { args: Record<string, { kind: ArgKind }> } | undefined = COMMANDS[name as keyof typeof COMMANDS];
  return Object.fromEntries(Object.entries(spec?.args ?? {}).map(([key, arg]) => [key, arg.kind]));
}

describe("the command map", () => {
  const native = nativeCommands();
  const plugins = pluginCommands();
  const names = Object.keys(COMMANDS);

  it("finds the native tables", () => {
    // A reading that found nothing would pass every comparison below.
    expect(native.size).toBeGreaterThan(50);
    expect(native.get("save_note")).toEqual({ id: "text", title: "text", blocks: "text" });
    expect(native.get("ask_notes")).toEqual({ query: "text", space: "optText", everything: "optBool" });
    expect(native.get("set_hotkey")).toEqual({ shortcut: "text" });
    expect(plugins.get("plugin:updater|download_and_install")).toEqual({ onEvent: "unsigned", rid: "unsigned" });
  });

  it("names every program command and no other", () => {
    expect(names.filter((n) => !n.startsWith("plugin:")).sort()).toEqual([...native.keys()].sort());
  });

  it("gives each program command the keys it reads, read the same way", () => {
    for (const [name, keys] of native) expect(mapped(name), name).toEqual(keys);
  });

  it("names only plugin commands the framework answers, with the keys they read", () => {
    for (const name of names.filter((n) => n.startsWith("plugin:"))) {
      expect(plugins.has(name), name).toBe(true);
      const keys = mapped(name);
      const read = plugins.get(name) ?? {};
      expect(Object.keys(keys).sort(), name).toEqual(Object.keys(read).sort());
      // A handle the page only passes back is typed as what it is to the page.
      for (const [key, kind] of Object.entries(keys))
        if (kind !== "any") expect(kind, `${name} ${key}`).toBe(read[key]);
    }
  });

  it("is the page's only way to the native commands", () => {
    const page = sourceFiles(pageRoot, /\.tsx?$/).filter(
      (f) => !/\.test\.tsx?$|\/testing\/|\/(bridge|commands)\.ts$/.test(f.path),
    );
    expect(page.length).toBeGreaterThan(20);
    for (const { path, text } of page) {
      // `invoke` takes any name and any arguments; `call` takes only what the map has.
      for (const m of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*"[./]*bridge"/g))
        expect(
          m[1].split(",").map((n) => n.trim()),
          path,
        ).not.toContain("invoke");
    }
  });
});

describe("call", () => {
  afterEach(removeFakeBridge);

  it("sends the name and the arguments, and an empty object when there are none", async () => {
    const bridge = installFakeBridge();
    bridge.answer("load_note", () => "{}").answer("list_spaces", () => [{ id: "sp-1", name: "Work" }]);
    expect(await call("load_note", { id: "n-1" })).toBe("{}");
    expect(await call("list_spaces")).toEqual([{ id: "sp-1", name: "Work" }]);
    expect(bridge.calls).toEqual([
      { cmd: "load_note", args: { id: "n-1" } },
      { cmd: "list_spaces", args: {} },
    ]);
  });

  it("takes only the map's names and keys, and leaves out only what may be missing", () => {
    // Checked by tsc: each line below must stay a type error.
    const typed = () => {
      // @ts-expect-error no such command
      void call("load_notes", { id: "n-1" });
      // @ts-expect-error a key the command does not read
      void call("load_note", { ident: "n-1" });
      // @ts-expect-error a key it needs is missing
      void call("save_note", { id: "n-1", title: "Call" });
      // @ts-expect-error a text where a list of texts goes
      void call("save_note_entities", { id: "n-1", entities: "Ada" });
      void call("ask_notes", { query: "budget" });
    };
    expect(typed).toBeTypeOf("function");
  });

  it("rejects with the native error text", async () => {
    installFakeBridge().answer("delete_space", () => Promise.reject("Space sp-9 not found"));
    await expect(call("delete_space", { id: "sp-9" })).rejects.toBe("Space sp-9 not found");
  });
});

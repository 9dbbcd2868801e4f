// Every native command the page calls: its name, the arguments it reads (each key and how the
// native side reads it) and what it answers. `call` is the typed way to run one, so a name or
// an argument key the native side does not have is a type error. commands.test.ts checks this
// map against the native command tables and the framework's plugin commands.
import { invoke } from "./bridge";
import type { AuthStatus, NoteSummary, SearchHit, Space } from "./types";

/** How the native side reads one argument: the kinds of its argument readers. */
export type ArgKind = "text" | "optText" | "optBool" | "integer" | "unsigned" | "texts" | "any" | "record";

/** One argument: its kind, and (for the type checker only) the value the page passes. */
export interface Arg<T = unknown, K extends ArgKind = ArgKind> {
  readonly kind: K;
  readonly value?: T;
}

const text: Arg<string, "text"> = { kind: "text" };
/** Missing or null reads as null. */
const optText: Arg<string | null, "optText"> = { kind: "optText" };
/** Missing or null reads as null. */
const optBool: Arg<boolean | null, "optBool"> = { kind: "optBool" };
/** A whole number in the signed 64-bit range. */
const integer: Arg<number, "integer"> = { kind: "integer" };
/** A whole number in the unsigned 64-bit range. */
const unsigned: Arg<number, "unsigned"> = { kind: "unsigned" };
const texts: Arg<string[], "texts"> = { kind: "texts" };
/** Any JSON value, null included; the key must be there. */
const any = <T = unknown>(): Arg<T, "any"> => ({ kind: "any" });
/** A record the native side reads field by field. */
const record = <T = unknown>(): Arg<T, "record"> => ({ kind: "record" });

type ArgSpecs = Record<string, Arg>;

export interface CommandSpec<A extends ArgSpecs = ArgSpecs, R = unknown> {
  readonly args: A;
  /** For the type checker only: what the command answers. */
  readonly answer?: R;
}

function command<A extends ArgSpecs, R = unknown>(args: A, _answer?: Answer<R>): CommandSpec<A, R> {
  return { args };
}

interface Answer<R> {
  readonly of?: R;
}
/** Names a command's answer type. */
const answers = <R>(): Answer<R> => ({});

/** An online feature answers the service's JSON as it came; the page reads it with its own
 *  readers. */
type ServiceAnswer = unknown;

/** What a capture stop answers (a recovered recording's transcription too). */
export interface CaptureAnswer {
  transcript: string;
  wav_base64: string;
  seconds: number;
  sample_count: number;
  mic_active: boolean;
  recording_id?: string;
}

export const COMMANDS = {
  // The notebook
  list_notes: command({}, answers<NoteSummary[]>()),
  load_note: command({ id: text }, answers<string>()),
  save_note: command({ id: text, title: text, blocks: text }, answers<null>()),
  rename_note: command({ id: text, title: text }, answers<null>()),
  delete_note: command({ id: text }, answers<null>()),
  restore_note: command({ id: text }, answers<null>()),
  create_temp_note: command({}, answers<string>()),
  save_note_entities: command({ id: text, entities: texts }, answers<null>()),
  search_notes: command({ query: text }, answers<SearchHit[]>()),
  list_spaces: command({}, answers<Space[]>()),
  create_space: command({ name: text }, answers<Space>()),
  delete_space: command({ id: text }, answers<null>()),
  set_note_space: command({ id: text, space: optText }, answers<null>()),
  load_thread: command({ noteId: text }, answers<unknown>()),
  save_thread: command({ noteId: text, messages: any() }, answers<null>()),

  // Capture and speech
  start_capture: command({}, answers<unknown>()),
  stop_capture: command({}, answers<CaptureAnswer>()),
  list_recovered_recordings: command({}, answers<unknown>()),
  transcribe_recovered_recording: command({ id: text }, answers<CaptureAnswer>()),
  discard_recovered_recording: command({ id: text }, answers<null>()),
  speech_setup_status: command({}, answers<unknown>()),

  // Sign-in and accounts
  quillary_send_code: command({ email: text }, answers<null>()),
  quillary_verify: command({ email: text, code: text }, answers<unknown>()),
  refresh_session: command({}, answers<unknown>()),
  set_active_org: command({ orgId: text }, answers<null>()),
  switch_account: command({ email: text }, answers<null>()),
  remove_account: command({ email: text }, answers<null>()),
  logout: command({}, answers<null>()),
  get_auth: command({}, answers<AuthStatus>()),

  // Online features
  fuse_notes: command({ scratch: text, transcript: text }, answers<{ notes: string; truncated: boolean }>()),
  extract_entities: command({ scratch: text, transcript: text, notes: text }, answers<unknown>()),
  send_to_lf: command({ entities: record() }, answers<ServiceAnswer>()),
  draft_quote: command({ contact: any(), dealSignal: any(), notes: text, transcript: text }, answers<ServiceAnswer>()),
  lf_entities: command({}, answers<ServiceAnswer>()),
  ask_notes: command({ query: text, space: optText, everything: optBool }, answers<unknown>()),
  assistant_turn: command({ messages: any(), note: text, entities: text }, answers<ServiceAnswer>()),
  list_templates: command({}, answers<ServiceAnswer>()),
  create_template: command(
    { name: text, description: text, category: text, body: text, visibility: text, authorName: text },
    answers<ServiceAnswer>(),
  ),
  use_template: command({ id: text }, answers<ServiceAnswer>()),
  time_projects: command({}, answers<ServiceAnswer>()),
  time_log: command(
    { projectId: text, entryDate: text, durationMinutes: integer, description: text },
    answers<ServiceAnswer>(),
  ),
  timer_start: command({ projectId: text, entryDate: text, description: text }, answers<ServiceAnswer>()),
  timer_stop: command({}, answers<ServiceAnswer>()),
  timer_current: command({}, answers<ServiceAnswer>()),
  governance_meetings: command({}, answers<ServiceAnswer>()),
  governance_meeting: command({ meetingId: text }, answers<ServiceAnswer>()),
  governance_detect: command({ meetingId: text, transcript: text }, answers<ServiceAnswer>()),
  governance_capture: command({ meetingId: text, payload: any() }, answers<ServiceAnswer>()),

  // The demo
  enter_demo: command({}, answers<unknown>()),
  seed_demo_note: command(
    { id: text, title: text, blocks: text, minutesAgo: unsigned, entities: texts },
    answers<null>(),
  ),
  leave_demo: command({}, answers<null>()),

  // Hotkeys and the program
  get_hotkey: command({}, answers<string>()),
  set_hotkey: command({ shortcut: text }, answers<null>()),
  get_temp_hotkey: command({}, answers<string>()),
  set_temp_hotkey: command({ shortcut: text }, answers<null>()),
  /** The program is replaced before it could answer. */
  restart_app: command({}, answers<never>()),

  // The framework's plugins
  "plugin:opener|open_url": command({ url: text }, answers<null>()),
  "plugin:updater|check": command({}, answers<unknown>()),
  /** `rid` is the handle the check answered with. */
  "plugin:updater|download_and_install": command({ onEvent: unsigned, rid: any() }, answers<null>()),
} satisfies Record<string, CommandSpec>;

export type CommandName = keyof typeof COMMANDS;

type SpecOf<N extends CommandName> = (typeof COMMANDS)[N];
type ArgsSpecOf<N extends CommandName> = SpecOf<N>["args"];
type ValueOf<A> = A extends Arg<infer T> ? T : never;
type OptionalKeys<A> = { [K in keyof A]: A[K] extends Arg<unknown, "optText" | "optBool"> ? K : never }[keyof A];

/** The argument object a command takes: optional readers may be left out. */
export type ArgsOf<N extends CommandName> = {
  [K in Exclude<keyof ArgsSpecOf<N>, OptionalKeys<ArgsSpecOf<N>>>]: ValueOf<ArgsSpecOf<N>[K]>;
} & {
  [K in OptionalKeys<ArgsSpecOf<N>>]?: ValueOf<ArgsSpecOf<N>[K]>;
};

export type AnswerOf<N extends CommandName> = SpecOf<N> extends CommandSpec<ArgSpecs, infer R> ? R : never;

type CallArgs<N extends CommandName> = keyof ArgsSpecOf<N> extends never ? [] : [args: ArgsOf<N>];

/** Runs a native command by name with its arguments. Resolves with its answer, rejects with its
 *  error text (always a string), as `invoke` does. */
export function call<N extends CommandName>(name: N, ...args: CallArgs<N>): Promise<AnswerOf<N>> {
  return invoke<AnswerOf<N>>(name, (args[0] ?? {}) as Record<string, unknown>);
}

// The page's only way to the native side. The app injects `__QUILLARY_IPC__` into the page at
// document start; everything here is a thin, typed layer over it.

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface QuillaryIpc {
  invoke(cmd: string, args?: object): Promise<unknown>;
  /** The answer's envelope as the text it came in, unread; absent in an older bridge. */
  invokeText?(cmd: string, args?: object): Promise<string>;
  /** As invokeText, but a large envelope is left for a worker to fetch; absent in an older bridge. */
  invokeFetched?(cmd: string, args?: object, withHead?: boolean): Promise<FetchedAnswer>;
  /** As invokeText, and a large envelope is also left for a worker to fetch (`url`); absent in an
   *  older bridge. */
  invokeTextGiven?(cmd: string, args?: object): Promise<{ text: string; url?: string }>;
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

/** A large answer's envelope: the one-time address a worker fetches it from (once), or the text
 *  itself when it was small enough to come in the reply. Asked for with its head, an answer
 *  whose value is an array left to be fetched comes with its first records (`head`) and the
 *  number of records in all (`count`). */
export type FetchedAnswer = { url: string; head?: unknown[]; count?: number } | { text: string };

export const NO_BRIDGE = "The app's native bridge is not available in this window.";

function bridge(): QuillaryIpc | undefined {
  return (globalThis as { __QUILLARY_IPC__?: QuillaryIpc }).__QUILLARY_IPC__;
}

/** The text of a rejection: the native side rejects with a plain string, anything else is
 *  turned into one so that callers can always show it after "❌ ". */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === undefined || error === null) return "Unknown error";
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

/** Calls a native command with one object of camelCase arguments. Resolves with its JSON
 *  result, rejects with its error text (always a string). */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = bridge();
  if (!ipc) throw NO_BRIDGE;
  try {
    return (await ipc.invoke(cmd, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

/** Calls a native command and resolves with its answer's envelope as text (`{"ok":…}`), for a
 *  large answer read off the page's thread; null when the bridge cannot give the text. */
export async function invokeText(cmd: string, args: Record<string, unknown> = {}): Promise<string | null> {
  const ipc = bridge();
  if (!ipc) throw NO_BRIDGE;
  if (!ipc.invokeText) return null;
  try {
    return await ipc.invokeText(cmd, args);
  } catch (error) {
    throw errorText(error);
  }
}

/** As invokeText, with the one-time address a worker fetches the same envelope from, when the
 *  bridge left it there; null when the bridge cannot give the text. */
export async function invokeTextGiven(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<{ text: string; url?: string } | null> {
  const ipc = bridge();
  if (!ipc) throw NO_BRIDGE;
  if (!ipc.invokeTextGiven) {
    const text = await invokeText(cmd, args);
    return text === null ? null : { text };
  }
  try {
    return await ipc.invokeTextGiven(cmd, args);
  } catch (error) {
    throw errorText(error);
  }
}

/** Calls a native command whose answer a worker is to read: resolves with the address the worker
 *  fetches the envelope from, or with the envelope's text; null when the bridge cannot leave the
 *  answer to be fetched (then invokeText is the way). `withHead` asks for the first records of
 *  an array answer to come with its address (see FetchedAnswer). */
export async function invokeFetched(
  cmd: string,
  args: Record<string, unknown> = {},
  withHead = false,
): Promise<FetchedAnswer | null> {
  const ipc = bridge();
  if (!ipc) throw NO_BRIDGE;
  if (!ipc.invokeFetched) return null;
  try {
    return await (withHead ? ipc.invokeFetched(cmd, args, true) : ipc.invokeFetched(cmd, args));
  } catch (error) {
    throw errorText(error);
  }
}

/** The text of an answer left to be fetched; rejects with an error text when it is gone (fetched
 *  already, or not within its lifetime). */
export async function fetchAnswer(url: string): Promise<string> {
  return (await fetchAnswerResponse(url)).text();
}

/** The same as its UTF-8 bytes: a text with any character past Latin-1 takes two bytes for
 *  each of its characters, the bytes mostly one. */
export async function fetchAnswerBytes(url: string): Promise<Uint8Array> {
  return new Uint8Array(await (await fetchAnswerResponse(url)).arrayBuffer());
}

async function fetchAnswerResponse(url: string): Promise<Response> {
  // Packed, where it can be unpacked here: the web view streams a response in small pieces, and
  // a packed answer is a third of them or fewer.
  const packed = typeof DecompressionStream !== "undefined";
  let response: Response;
  try {
    response = await fetch(packed ? url + "?gzip" : url, { cache: "no-store" });
  } catch (e) {
    throw "invoke: the answer could not be fetched: " + String(e);
  }
  if (!response.ok) throw `invoke: the answer could not be fetched (${response.status})`;
  if (!packed || response.headers.get("Content-Type") !== "application/gzip" || !response.body) return response;
  return new Response(response.body.pipeThrough(new DecompressionStream("gzip")));
}

/** Lets go of an answer left to be fetched that is no longer wanted (a search gone stale). */
export function dropAnswer(url: string): void {
  fetch(url, { method: "DELETE", cache: "no-store" }).catch(() => {});
}

/** Subscribes to a native event. The promise resolves at once, before the native side has
 *  confirmed the subscription, with the function that ends it. Ending it before the
 *  confirmation arrives is honoured: the subscription is dropped as soon as the confirmation
 *  comes in, and the handler never runs. A subscription that fails is silently absent. */
export function listenEvent<T = unknown>(name: string, handler: (event: NativeEvent<T>) => void): Promise<() => void> {
  const ipc = bridge();
  if (!ipc) return Promise.resolve(() => {});

  let cancelled = false;
  let end: (() => void) | null = null;
  const callbackId = ipc.transformCallback((message) => {
    if (!cancelled) handler(message as NativeEvent<T>);
  });

  ipc.invoke("plugin:event|listen", { event: name, target: { kind: "Any" }, handler: callbackId }).then(
    (eventId) => {
      const stop = () => {
        ipc.unregisterCallback(callbackId);
        ipc.invoke("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
      };
      if (cancelled) stop();
      else end = stop;
    },
    () => ipc.unregisterCallback(callbackId),
  );

  return Promise.resolve(() => {
    cancelled = true;
    const stop = end;
    end = null;
    if (stop) stop();
  });
}

/*
 * Supplies the two scripts that carry a call from the page to the native handler and back, and
 * words the log line for a policy violation. A call gets a number and waits in the page script's
 * pending map while its text goes out in an event; the bridge script posts that text to the
 * handler and returns the reply under the same number, which settles the promise. Both scripts
 * split at the first space, so the event names and the text form must change in both together.
 * Violation reports go one way only, from the bridge script to policy_violation_line().
 */
#include "framework/page_scripts.h"

#include "core/json.h"
#include "core/log_text.h"

namespace quillary {

// The two halves share the document but no script objects; a request and its answer travel as
// text in the detail of an event on the top document: "<id> <message>".
std::string bridge_page_script() {
    // invoke() sends {cmd, args} as JSON text and unwraps the envelope the native side answers,
    // so a failure rejects with the error text itself; invokeText() and invokeFetched() leave
    // that to the caller.
    // Events arrive through deliver(), which the native side evaluates with a callback id from
    // transformCallback().
    return R"JS((() => {
  if (window.__QUILLARY_IPC__) return;
  const callbacks = new Map();
  const pending = new Map();
  let nextCallback = 1;
  let nextRequest = 1;
  document.addEventListener("quillary-bridge:reply", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const space = text.indexOf(" ");
    const id = Number(text.slice(0, space));
    const settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    settle(text.slice(space + 1));
  });
  // Sends one request; `settle` gets the answer's text, with resolve and reject.
  const send = (cmd, args, settle, deliver) => {
    if (typeof cmd !== "string") return Promise.reject("invoke: the command name must be a string");
    let message;
    try {
      const request = { cmd, args: args === undefined || args === null ? {} : args };
      if (deliver) request.deliver = deliver;
      message = JSON.stringify(request);
    } catch (e) {
      return Promise.reject("invoke: the arguments are not JSON: " + String(e));
    }
    return new Promise((resolve, reject) => {
      const id = nextRequest++;
      pending.set(id, (reply) => settle(reply, resolve, reject));
      // The bridge world cancels a request it takes; one nobody took has no bridge to go to.
      const request = new CustomEvent("quillary-bridge:invoke", { detail: id + " " + message, cancelable: true });
      if (document.dispatchEvent(request)) {
        pending.delete(id);
        reject("invoke: the bridge is not available on this page");
      }
    });
  };
  const ipc = {
    invoke(cmd, args) {
      return send(cmd, args, (reply, resolve, reject) => {
        let answer;
        try {
          answer = JSON.parse(reply);
        } catch (e) {
          reject("invoke: unreadable answer: " + String(e));
          return;
        }
        if (answer.ok) resolve(answer.value);
        else reject(answer.error);
      });
    },
    // The answer's envelope as the text it came in ({"ok":…}), unread: a large answer can then
    // be read off the page's thread.
    invokeText(cmd, args) {
      return send(cmd, args, (reply, resolve) => resolve(reply));
    },
    // As invokeText, but a large envelope is left on the native side under a one-time address
    // that a worker fetches, so that it never passes through the page's thread: resolves with
    // { url } for that, or { text } with the envelope itself when it came in the reply. With
    // `withHead`, a left envelope whose value is an array comes with its first records and
    // their count in all: { url, head, count }.
    invokeFetched(cmd, args, withHead) {
      return send(
        cmd,
        args,
        (reply, resolve, reject) => {
          if (!reply.startsWith('{"fetch":')) return resolve({ text: reply });
          try {
            const kept = JSON.parse(reply);
            const url = new URL(kept.fetch, location.href).href;
            if (Array.isArray(kept.head) && typeof kept.count === "number")
              resolve({ url, head: kept.head, count: kept.count });
            else resolve({ url });
          } catch (e) {
            reject("invoke: unreadable answer: " + String(e));
          }
        },
        withHead ? "fetch-head" : "fetch",
      );
    },
    // As invokeText, and a large envelope is also left under a one-time address, so that a worker
    // can fetch the same bytes the page reads: resolves with { text, url }, or { text } alone
    // when the envelope was not left.
    invokeTextGiven(cmd, args) {
      return send(
        cmd,
        args,
        (reply, resolve, reject) => {
          if (!reply.startsWith('{"fetch":')) return resolve({ text: reply });
          const cut = reply.indexOf("\n");
          try {
            const kept = JSON.parse(reply.slice(0, cut));
            resolve({ text: reply.slice(cut + 1), url: new URL(kept.fetch, location.href).href });
          } catch (e) {
            reject("invoke: unreadable answer: " + String(e));
          }
        },
        "fetch-given",
      );
    },
    transformCallback(fn, once) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once: !!once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    deliver(id, message) {
      const entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      entry.fn(message);
    },
  };
  Object.freeze(ipc);
  Object.defineProperty(window, "__QUILLARY_IPC__", { value: ipc, writable: false, configurable: false, enumerable: false });
})();
)JS";
}

// The request listener must call preventDefault() before it returns: dispatchEvent() in the page's
// half is synchronous, and an event still uncancelled when it comes back makes that half forget
// the call and reject it. Where the quillary handler does not exist no listener is added, so calls
// fail at once in that same way instead of waiting for ever. Text without a space, or with nothing
// before it, is left uncancelled too. For example, "7 {"cmd":"x","args":{}}" is cut at index 1:
// the JSON goes to the handler, and the answer returns as "7 " and the reply, which finds entry 7
// in the pending map.
std::string bridge_world_script() {
    // The reply is passed on unread, so its shape is a matter between the native side and the
    // page's half. A rejected post is turned into an ok:false envelope: invoke() then rejects with
    // the error text, while invokeText() resolves with the envelope as it does for any other
    // answer.
    return R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const bridge = handlers && handlers.quillary;
  const reports = handlers && handlers["quillary-csp"];
  if (bridge) {
    document.addEventListener("quillary-bridge:invoke", (event) => {
      const text = event.detail;
      if (typeof text !== "string") return;
      const space = text.indexOf(" ");
      if (space <= 0) return;
      event.preventDefault();
      const id = text.slice(0, space);
      const answer = (reply) =>
        document.dispatchEvent(new CustomEvent("quillary-bridge:reply", { detail: id + " " + reply }));
      bridge.postMessage(text.slice(space + 1)).then(
        (reply) => answer(String(reply)),
        (error) => answer(JSON.stringify({ ok: false, error: String(error) })));
    });
  }
  // Every blocked load or script is reported to the native side, which logs it: the console
  // setting alone misses some.
  if (reports) {
    document.addEventListener("securitypolicyviolation", (e) => {
      reports.postMessage(JSON.stringify({ directive: e.effectiveDirective, blocked: e.blockedURI, source: e.sourceFile, line: e.lineNumber }));
    });
  }
})();
)JS";
}

std::string policy_violation_line(std::string_view report) {
    auto parsed = parse_json_strict(report);
    // The object test has to come before the lookups below, because looking up a text key in an
    // array or a plain value is an error.
    if (!parsed.ok() || !parsed->is_object()) return "[csp] blocked something (unreadable report)";
    auto text = [&](const char* key) {
        const Json& v = (*parsed)[key];
        // Strings are escaped because the page chooses their content; a number is written as its
        // JSON digits and needs no escaping. Null, a boolean, an array or an object becomes "?",
        // so each place in the line stays filled.
        return v.is_string() ? log_escaped(v.get<std::string>()) : v.is_number() ? v.dump() : std::string("?");
    };
    return "[csp] blocked " + text("directive") + " " + text("blocked") + " at " + text("source") + ":" + text("line");
}

}  // namespace quillary

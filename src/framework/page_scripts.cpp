#include "framework/page_scripts.h"

#include "core/json.h"

namespace quillary {

std::string bridge_page_script() {
    // invoke() sends {cmd, args} as JSON text and unwraps the envelope the native side answers,
    // so a failure rejects with the error text itself. Events arrive through deliver(), which
    // the native side evaluates with a callback id from transformCallback().
    return R"JS((() => {
  if (window.__QUILLARY_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillary;
  const callbacks = new Map();
  let nextCallback = 1;
  const ipc = {
    invoke(cmd, args) {
      if (typeof cmd !== "string") return Promise.reject("invoke: the command name must be a string");
      if (!handler) return Promise.reject("invoke: the bridge is not available on this page");
      let message;
      try {
        message = JSON.stringify({ cmd, args: args === undefined || args === null ? {} : args });
      } catch (e) {
        return Promise.reject("invoke: the arguments are not JSON: " + String(e));
      }
      return handler.postMessage(message).then((reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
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
  // Every blocked load or script is reported to the native side, which logs it: the console
  // setting alone misses some.
  const reports = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers["quillary-csp"];
  if (reports) {
    document.addEventListener("securitypolicyviolation", (e) => {
      reports.postMessage(JSON.stringify({ directive: e.effectiveDirective, blocked: e.blockedURI, source: e.sourceFile, line: e.lineNumber }));
    });
  }
  Object.freeze(ipc);
  Object.defineProperty(window, "__QUILLARY_IPC__", { value: ipc, writable: false, configurable: false, enumerable: false });
})();
)JS";
}

std::string policy_violation_line(std::string_view report) {
    auto parsed = parse_json_strict(report);
    if (!parsed.ok() || !parsed->is_object()) return "[csp] blocked something (unreadable report)";
    auto text = [&](const char* key) {
        const Json& v = (*parsed)[key];
        return v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string("?");
    };
    return "[csp] blocked " + text("directive") + " " + text("blocked") + " at " + text("source") + ":" + text("line");
}

}  // namespace quillary

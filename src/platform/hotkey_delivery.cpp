#include "platform/hotkey_delivery.h"

#include "platform/glib_late.h"

namespace quillary {

const LateLibrary& gio_library() {
    static const LateLibrary library("libgio-2.0.so.0");
    return library;
}

void run_on_main(std::function<void()> fn) {
    auto run = [](gpointer data) -> gboolean {
        try {
            (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
            // The handler's failures stay with it.
        }
        return G_SOURCE_REMOVE;
    };
    // Without GLib no loop runs in the process, so the job is run here.
    if (!gio_library().available()) {
        run(&fn);
        return;
    }
    // Acquired by hand rather than through g_main_context_invoke: a backend thread that runs a
    // context of its own as its thread default would have the job queued on the main context
    // even where no loop runs that.
    GMainContext* main = g_main_context_default();
    if (g_main_context_acquire(main)) {
        run(&fn);
        g_main_context_release(main);
        return;
    }
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run, new std::function<void()>(std::move(fn)),
                               [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void deliver_hotkey(HotkeyListener listener, std::string shortcut, bool pressed) {
    if (!listener) return;
    run_on_main(
        [listener = std::move(listener), shortcut = std::move(shortcut), pressed] { listener(shortcut, pressed); });
}

}  // namespace quillary

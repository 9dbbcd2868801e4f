#pragma once
// What a command sees of the running application: events to the page, the window, restart.
// The GTK app, the headless host and the tests each provide one.

#include <filesystem>
#include <string_view>

#include "core/json.h"

namespace quillary {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends an event to every listener of the page. Never waits for the main loop: it may be
    // called from any thread, also from one that the main thread is joining at that moment.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // Shows window "main", restores it from minimised, focuses it and brings it forward.
    // Does nothing where there is no window.
    virtual void show_main_window() = 0;

    // Starts the same executable with the same arguments and ends this process with status 0.
    [[noreturn]] virtual void restart() = 0;

    // The folder the executable was started from (where speech resources may sit beside it).
    virtual std::filesystem::path resource_dir() = 0;
};

}  // namespace quillary

#pragma once
// The page's event subscriptions: "plugin:event|listen" adds one, "plugin:event|unlisten"
// removes it, and every emitted event goes to each listener of its name in the order they were
// added. Used from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillary {

class EventListeners {
public:
    struct Target {
        uint64_t handler;   // the page's callback id
        uint64_t event_id;  // the subscription
    };

    uint64_t listen(std::string event, uint64_t handler);
    void unlisten(std::string_view event, uint64_t event_id);
    std::vector<Target> targets(std::string_view event) const;
    // A new document has none of the old one's callbacks.
    void clear();

private:
    struct Listener {
        std::string event;
        uint64_t handler;
        uint64_t event_id;
    };
    mutable std::mutex m_mutex;
    std::vector<Listener> m_listeners;
    uint64_t m_next_id = 1;
};

// Event names hold only ASCII letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

// The script that hands one event to one callback of the page.
std::string event_delivery_script(uint64_t handler, std::string_view event, uint64_t event_id, const Json& payload);

// The script that hands one message to one callback of the page (a channel's message).
std::string callback_delivery_script(uint64_t callback, const Json& message);

}  // namespace quillary

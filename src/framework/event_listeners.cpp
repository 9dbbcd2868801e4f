/*
 * Keeps the list of event subscriptions behind one mutex and writes the scripts that carry
 * messages to page callbacks. An event's sender takes the matching targets, then makes one script
 * for each from its handler and id.
 */
#include "framework/event_listeners.h"

#include <algorithm>

namespace quillary {

uint64_t EventListeners::listen(std::string event, uint64_t handler) {
    std::lock_guard lock(m_mutex);
    // Ids are not reused, and clear() leaves the counter alone, so a late unlisten from an old
    // document cannot hit a new subscription.
    uint64_t id = m_next_id++;
    m_listeners.push_back(Listener{std::move(event), handler, id});
    return id;
}

void EventListeners::unlisten(std::string_view event, uint64_t event_id) {
    std::lock_guard lock(m_mutex);
    // Id and name must both match; otherwise nothing is removed.
    std::erase_if(m_listeners, [&](const Listener& l) { return l.event_id == event_id && l.event == event; });
}

// The result is a copy, so scripts can be run without the lock held; a listener removed meanwhile
// may still be in it.
std::vector<EventListeners::Target> EventListeners::targets(std::string_view event) const {
    std::lock_guard lock(m_mutex);
    std::vector<Target> out;
    for (const auto& l : m_listeners) {
        if (l.event == event) out.push_back(Target{l.handler, l.event_id});
    }
    return out;
}

void EventListeners::clear() {
    std::lock_guard lock(m_mutex);
    m_listeners.clear();
}

bool valid_event_name(std::string_view name) {
    // all_of holds for an empty range, so an empty name needs its own refusal.
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

std::string event_delivery_script(uint64_t handler, std::string_view event, uint64_t event_id, const Json& payload) {
    // JSON text is a valid script expression, so the message goes in as it is written.
    std::string message = "{\"event\":";
    append_json_string(message, event);
    message += ",\"id\":" + std::to_string(event_id) + ",\"payload\":";
    append_json(message, payload);
    message += "}";
    // The guard makes the script do nothing in a document that lacks the delivery object.
    return "window.__QUILLARY_IPC__&&window.__QUILLARY_IPC__.deliver(" + std::to_string(handler) + "," + message + ");";
}

std::string callback_delivery_script(uint64_t callback, const Json& message) {
    std::string text;
    append_json(text, message);
    return "window.__QUILLARY_IPC__&&window.__QUILLARY_IPC__.deliver(" + std::to_string(callback) + "," + text + ");";
}

}  // namespace quillary

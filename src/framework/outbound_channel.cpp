/*
 * Words command results as JSON envelopes and queues outbound items under one lock, which also
 * guards the flag that pairs each wake with a later take().
 */
#include "framework/outbound_channel.h"

namespace quillary {

std::string reply_envelope(Result<Json> result) {
    std::string out;
    if (result.ok()) return json_line("{\"ok\":true,\"value\":", std::move(result).value(), "}");
    {
        out = "{\"ok\":false,\"error\":";
        append_json_string(out, result.error());
    }
    out += "}";
    return out;
}

void OutboundChannel::post(Outbound item) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        if (!m_wake_pending) {
            m_wake_pending = true;
            wake = true;
        }
    }
    // Called with the lock released, so a wake that runs take() at once does not deadlock on
    // m_mutex.
    if (wake) m_wake();
}

std::vector<Outbound> OutboundChannel::take() {
    std::lock_guard lock(m_mutex);
    m_wake_pending = false;
    std::vector<Outbound> out;
    out.swap(m_items);
    return out;
}

}  // namespace quillary

#pragma once
// The one ordered way from the program to the page: command answers and events enter it from
// any thread and leave it on the event loop in the order they entered, so an event emitted
// before an answer reaches the page before that answer. Posting never waits for the loop.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

struct Outbound {
    enum class Kind { Reply, Script };
    Kind kind;
    uint64_t reply_id = 0;  // Reply: which call it answers
    std::string text;       // Reply: the envelope; Script: the script to run in the page
    bool fetched = false;   // Reply: the page fetches the envelope (see answer_store.h)
    std::string head = {};  // Reply, fetched: the first records for the reply to carry (answer_head)
    bool given = false;     // Reply, fetched: the envelope goes in the reply as well (given_reply)
};

// {"ok":true,"value":…} or {"ok":false,"error":"…"}: what the page's invoke() unwraps.
// The value is consumed, so that a long text in it is not copied (see json_line).
std::string reply_envelope(Result<Json> result);

class OutboundChannel {
public:
    // `wake` asks the event loop to call take() soon; it is called once per batch, never waits.
    explicit OutboundChannel(std::function<void()> wake) : m_wake(std::move(wake)) {}

    void post(Outbound item);
    // Everything posted so far, oldest first. Event-loop thread only.
    std::vector<Outbound> take();

private:
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::vector<Outbound> m_items;
    bool m_wake_pending = false;
};

}  // namespace quillary

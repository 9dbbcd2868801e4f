#pragma once
// Large answers that the page asked to fetch rather than to receive in its reply: each is kept
// under a one-time random name on the page's own origin ("/.answer/<name>"), and the reply
// carries only that name. The page's worker fetches it, so megabytes of text never pass through
// the page's thread. A name is served once and then dropped, and dropped too when it was not
// fetched within the lifetime; nothing lists the names, and the answers kept at once are
// bounded in count and bytes (an answer past the bounds goes in its reply as before).
// Event-loop thread only: the replies and the scheme's requests are both handled there.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/asset_serving.h"

namespace quillary {

// The path under which kept answers are served; a name follows it.
inline constexpr std::string_view kAnswerPath = "/.answer/";

class AnswerStore {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t max_answers = 8;
        size_t max_bytes = size_t{96} << 20;
        Clock::duration lifetime = std::chrono::seconds(20);
    };

    AnswerStore() = default;
    explicit AnswerStore(Limits limits) : m_limits(limits) {}

    // Takes `text` and answers its name (32 hex digits of a random 128-bit number); answers
    // nothing, and leaves `text` as it was, when keeping it would pass the bounds.
    std::optional<std::string> keep(std::string& text, Clock::time_point now);
    // The text kept under `name`, which is then forgotten; nothing for a name unknown or expired.
    std::optional<std::string> take(std::string_view name, Clock::time_point now);
    void drop_expired(Clock::time_point now);
    void clear();

    size_t count() const { return m_answers.size(); }
    size_t bytes() const { return m_bytes; }
    Clock::duration lifetime() const { return m_limits.lifetime; }

private:
    struct Kept {
        std::string text;
        Clock::time_point until;
    };
    Limits m_limits;
    std::map<std::string, Kept, std::less<>> m_answers;
    size_t m_bytes = 0;
};

// The smallest envelope worth a request of its own.
inline constexpr size_t kFetchedAnswerMin = size_t{16} << 10;

// What the page's reply carries for an answer it asked to fetch: {"fetch":"/.answer/<name>"}
// when the store keeps the envelope, else the envelope itself. An envelope under
// kFetchedAnswerMin (an error, a short list) always goes in the reply. `head`, when not empty,
// is added to a kept envelope's reply (see answer_head).
std::string fetched_reply(AnswerStore& store, std::string envelope, AnswerStore::Clock::time_point now,
                          std::string_view head = {});

// What the page's reply carries for an answer it reads itself while a worker of it fetches the
// same bytes: {"fetch":"/.answer/<name>"}, a line feed, then the envelope, when the store keeps
// it (as fetched_reply); else the envelope alone.
std::string given_reply(AnswerStore& store, std::string envelope, AnswerStore::Clock::time_point now);

// The records shown first of an answer whose value is an array, for its reply to carry beside
// the name: `"count":N,"head":[…]`, the number of records in the whole answer and the first of
// them (up to kHeadRecords, and no more than kHeadBytes unless one record alone is longer), as
// they are written in the envelope. The page shows them at once while its worker fetches the
// rest. Empty for an envelope of any other shape. Reads the whole envelope once, with no
// parsing: strings are stepped over and brackets counted.
inline constexpr size_t kHeadRecords = 100;
inline constexpr size_t kHeadBytes = size_t{64} << 10;
std::string answer_head(std::string_view envelope);

// Answers a request for `url_path` under kAnswerPath: the kept text once (no caching), else 404.
ServedAsset serve_answer(AnswerStore& store, std::string_view url_path, AnswerStore::Clock::time_point now);

}  // namespace quillary

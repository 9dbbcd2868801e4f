/*
 * Keeps large reply envelopes in memory under random one-time names and builds the short replies
 * that point to them. fetched_reply and given_reply store an envelope through keep; the later
 * request for its path reaches serve_answer, which takes it out again. m_bytes must equal the
 * summed sizes of the texts in m_answers, so code that changes one must change the other. Nothing
 * here runs on a timer: keep and take first drop what has expired, judged by the caller's clock
 * value.
 */
#include "framework/answer_store.h"

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace quillary {

std::optional<std::string> AnswerStore::keep(std::string& text, Clock::time_point now) {
    drop_expired(now);
    // Comparing with the room left, rather than adding the sizes, cannot overflow, because m_bytes
    // stays within max_bytes. With 90 MiB kept of the default 96, a text of 7 MiB is refused.
    if (m_answers.size() >= m_limits.max_answers || text.size() > m_limits.max_bytes - m_bytes) return std::nullopt;
    std::array<unsigned char, 16> random{};
    randombytes_buf(random.data(), random.size());
    std::string name;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : random) {
        // High four bits first: the byte 0xa7 becomes "a7", so 16 bytes give 32 digits.
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
    // Counted before the move below, after which the size of `text` can no longer be relied on.
    m_bytes += text.size();
    m_answers.emplace(name, Kept{std::move(text), now + m_limits.lifetime});
    return name;
}

std::optional<std::string> AnswerStore::take(std::string_view name, Clock::time_point now) {
    drop_expired(now);
    auto it = m_answers.find(name);
    if (it == m_answers.end()) return std::nullopt;
    std::string text = std::move(it->second.text);
    m_bytes -= text.size();
    m_answers.erase(it);
    return text;
}

void AnswerStore::drop_expired(Clock::time_point now) {
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        // An answer whose time is exactly `now` counts as expired.
        if (it->second.until > now) {
            ++it;
            continue;
        }
        m_bytes -= it->second.text.size();
        it = m_answers.erase(it);
    }
}

void AnswerStore::clear() {
    m_answers.clear();
    m_bytes = 0;
}

std::string fetched_reply(AnswerStore& store, std::string envelope, AnswerStore::Clock::time_point now,
                          std::string_view head) {
    if (envelope.size() < kFetchedAnswerMin) return envelope;
    // keep moves the envelope away only when it succeeds, so the fallback below still returns it
    // whole.
    auto name = store.keep(envelope, now);
    if (!name) return envelope;
    std::string reply = "{\"fetch\":\"" + std::string(kAnswerPath) + *name + "\"";
    if (!head.empty()) {
        reply += ',';
        reply += head;
    }
    reply += '}';
    return reply;
}

std::string given_reply(AnswerStore& store, std::string envelope, AnswerStore::Clock::time_point now) {
    // The envelope is passed as a copy, because its own bytes are needed again after the line
    // feed.
    std::string reply = fetched_reply(store, envelope, now);
    if (reply.compare(0, 9, "{\"fetch\":") != 0) return envelope;  // not kept
    reply.reserve(reply.size() + 1 + envelope.size());
    reply += '\n';
    reply += envelope;
    return reply;
}

std::string answer_head(std::string_view envelope) {
    static constexpr std::string_view kStart = "{\"ok\":true,\"value\":[";
    if (envelope.substr(0, kStart.size()) != kStart) return {};
    const char* const begin = envelope.data();
    const char* const end = begin + envelope.size();
    const char* at = begin + kStart.size();
    // Counts the brackets open inside the outer array; at depth 0 a comma separates records and a
    // closing bracket ends the array.
    size_t depth = 0;
    size_t count = 0;
    bool any = false;                // whether the array holds anything but white space
    const char* head_end = nullptr;  // past the last record of the head, once it is known
    for (; at < end; ++at) {
        char c = *at;
        if (c == '"') {
            // The string's end: the next quote not escaped by the backslash before it.
            for (;;) {
                at = static_cast<const char*>(std::memchr(at + 1, '"', static_cast<size_t>(end - at - 1)));
                if (!at) return {};
                size_t slashes = 0;
                while (at[-1 - static_cast<ptrdiff_t>(slashes)] == '\\') ++slashes;
                // An even run of backslashes is made of escaped pairs, so the quote is real; after
                // an odd run the quote is itself escaped. The walk back stops at the opening quote
                // at the latest.
                if (slashes % 2 == 0) break;
            }
            any = true;
        } else if (c == '{' || c == '[') {
            ++depth;
            any = true;
        } else if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) {
            ++count;
            // The head is cut at the comma itself, so it ends with a complete record. It is set
            // once, while the loop runs on to count the remaining records.
            if (!head_end && (count == kHeadRecords || static_cast<size_t>(at - begin) >= kHeadBytes)) head_end = at;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            any = true;
        }
    }
    // The array ends the value, and the envelope ends there.
    if (at >= end || *at != ']' || end - at != 2 || at[1] != '}') return {};
    // There is one comma fewer than records: [1,2,3] has two commas and counts 3. An empty array
    // leaves `any` false and the count at 0.
    if (any) ++count;
    // No cut was made, so the head is the whole array.
    if (!head_end) head_end = at;
    std::string head = "\"count\":" + std::to_string(count) + ",\"head\":[";
    head.append(begin + kStart.size(), head_end);
    head += ']';
    return head;
}

ServedAsset serve_answer(AnswerStore& store, std::string_view url_path, AnswerStore::Clock::time_point now) {
    ServedAsset out;
    std::optional<std::string> text;
    if (url_path.substr(0, kAnswerPath.size()) == kAnswerPath)
        text = store.take(url_path.substr(kAnswerPath.size()), now);
    // Another path, an unknown name, an expired one and one already fetched all end in the same
    // 404.
    if (!text) {
        out.status = 404;
        out.content_type = "text/plain";
        out.body = "Not found";
        return out;
    }
    out.content_type = "application/json";
    out.body = std::move(*text);
    out.headers.emplace_back("Cache-Control", "no-store");
    return out;
}

}  // namespace quillary

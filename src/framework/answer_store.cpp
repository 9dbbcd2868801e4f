#include "framework/answer_store.h"

#include <sodium.h>

#include <array>

namespace quillary {

std::optional<std::string> AnswerStore::keep(std::string& text, Clock::time_point now) {
    drop_expired(now);
    if (m_answers.size() >= m_limits.max_answers || text.size() > m_limits.max_bytes - m_bytes) return std::nullopt;
    std::array<unsigned char, 16> random{};
    randombytes_buf(random.data(), random.size());
    std::string name;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : random) {
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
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

std::string fetched_reply(AnswerStore& store, std::string envelope, AnswerStore::Clock::time_point now) {
    if (envelope.size() < kFetchedAnswerMin) return envelope;
    auto name = store.keep(envelope, now);
    if (!name) return envelope;
    return "{\"fetch\":\"" + std::string(kAnswerPath) + *name + "\"}";
}

ServedAsset serve_answer(AnswerStore& store, std::string_view url_path, AnswerStore::Clock::time_point now) {
    ServedAsset out;
    std::optional<std::string> text;
    if (url_path.substr(0, kAnswerPath.size()) == kAnswerPath)
        text = store.take(url_path.substr(kAnswerPath.size()), now);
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

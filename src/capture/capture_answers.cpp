/*
 * Builds a recording's answer in two stages. capture_result_json moves the result's fields into a
 * JSON object, and in_answer_order then writes that object out as text, collecting what precedes
 * and what follows the audio in two strings before joining them to it. The object is used up on
 * the way, so only the returned text counts afterwards.
 */
#include "capture/capture_answers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace quillary {

Json float_json(float value) {
    char buf[32];
    // to_chars leaves its text unterminated, while strtod needs a closing zero; 32 bytes hold the
    // longest shortest-form float with room for it.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return Json(static_cast<double>(value));
    *end = '\0';
    return Json(std::strtod(buf, nullptr));
}

Json capture_result_json(CaptureResult&& result) {
    Json out = Json::object();
    out["transcript"] = std::move(result.transcript);
    out["wav_base64"] = std::move(result.wav_base64);
    out["seconds"] = float_json(result.seconds);
    out["sample_count"] = result.sample_count;
    out["mic_active"] = result.mic_active;
    return out;
}

namespace {

constexpr std::array<std::string_view, 5> kAnswerOrder{"transcript", "wav_base64", "seconds", "sample_count",
                                                       "mic_active"};

}  // namespace

Result<Json> in_answer_order(Result<Json> result) {
    // A failure, or an answer that is not an object, passes through unchanged.
    if (!result.ok() || !result->is_object()) return result;
    auto& object = result->get_ref<Json::object_t&>();
    std::string before = "{";
    std::string after;
    std::string wav;
    std::string* out = &before;
    bool first = true;
    bool have_wav = false;
    auto write = [&](const std::string& key, Json& item) {
        if (!first) *out += ',';
        first = false;
        append_json_string(*out, key);
        *out += ':';
        // The opening quote still goes to `before`; the closing quote and all later keys go to
        // `after`, because `out` is switched between the two.
        if (key == "wav_base64" && item.is_string()) {
            // Base64 text needs no escapes.
            *out += '"';
            wav = std::move(item.get_ref<Json::string_t&>());
            have_wav = true;
            out = &after;
            *out += '"';
            return;
        }
        append_json(*out, item);
    };
    for (std::string_view key : kAnswerOrder) {
        auto it = object.find(std::string(key));
        if (it != object.end()) write(it->first, it->second);
    }
    for (auto& [key, item] : object)
        if (std::find(kAnswerOrder.begin(), kAnswerOrder.end(), key) == kAnswerOrder.end()) write(key, item);
    *out += '}';
    // Without an audio string `out` was never switched, so `before` already holds the complete
    // object.
    if (!have_wav) return prewritten_json(std::move(before));
    // Room for the answer's envelope too, which json_line writes around it.
    wav.reserve(before.size() + wav.size() + after.size() + 64);
    // The reserve above covers both additions, so the audio only shifts within its buffer here.
    wav.insert(0, before);
    wav += after;
    return prewritten_json(std::move(wav));
}

}  // namespace quillary

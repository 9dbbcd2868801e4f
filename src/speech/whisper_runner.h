#pragma once
// Runs the speech-to-text program on one WAV file and cleans what it prints.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/private_file.h"
#include "core/result.h"

namespace quillary {

// The program with "-m <model> -f <wav> -nt -l en", standard input empty, run in the program's
// folder; the WAV goes to a private temporary file that is deleted afterwards. A run that takes
// longer than a generous multiple of the audio's length (or `time_limit`, when given) is killed,
// with one line on stderr. Answers the cleaned text, nothing when a good run gave no words (no
// words is not a failure), or why the run failed.
Result<std::optional<std::string>>
run_whisper_checked(std::string_view wav_bytes, std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// A WAV file for the program, written in blocks as its bytes are made (a whole recording is
// never held in memory to hand it over): a private temporary file, deleted when it goes.
class WhisperInput {
public:
    static Result<WhisperInput> create();
    WhisperInput(WhisperInput&&) noexcept = default;
    ~WhisperInput();
    Status append(std::string_view bytes);
    Status append(std::span<const uint8_t> bytes) {
        return append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    uint64_t size() const { return m_size; }
    // Closes the file and runs the program on it; the file is deleted afterwards.
    Result<std::optional<std::string>> run(std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

private:
    explicit WhisperInput(PrivateFile file) : m_file(std::move(file)) {}
    std::optional<PrivateFile> m_file;
    uint64_t m_size = 0;
};

// The text of a good run with words, else nothing. Never fails.
std::optional<std::string> run_whisper(std::string_view wav_bytes);

// Drops bracketed parts ("(laughs)", "[Music]", one depth shared by both kinds) and the
// eighth-note sign, then joins the words with single spaces. Invalid UTF-8 becomes U+FFFD.
std::string filter_whisper_output(std::string_view output);

// How long a run on `wav_bytes` may take: 60 s plus ten times the audio's duration.
int64_t whisper_time_limit_ms(std::string_view wav_bytes);
int64_t whisper_time_limit_ms(uint64_t wav_size);

}  // namespace quillary

#include "speech/whisper_runner.h"

#include <atomic>
#include <cstdio>

#include "core/private_file.h"
#include "core/text.h"
#include "platform/child_process.h"
#include "speech/whisper_paths.h"

namespace quillary {
namespace {

// One number per run for the whole process, so concurrent runs never share a file name.
std::atomic<uint64_t> g_run_counter{0};

constexpr size_t kWavHeaderBytes = 44;
constexpr int64_t kWavBytesPerSecond = 32000;  // 16 kHz, mono, 16-bit

// The program is run in its own folder, so every path handed to it must not depend on this
// process's working directory.
std::string absolute_text(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    return ec ? path : abs.string();
}

}  // namespace

int64_t whisper_time_limit_ms(uint64_t wav_size) {
    int64_t audio_bytes = wav_size > kWavHeaderBytes ? int64_t(wav_size - kWavHeaderBytes) : 0;
    return 60000 + audio_bytes * 10 * 1000 / kWavBytesPerSecond;
}

int64_t whisper_time_limit_ms(std::string_view wav_bytes) { return whisper_time_limit_ms(uint64_t{wav_bytes.size()}); }

std::string filter_whisper_output(std::string_view output) {
    std::string kept;
    int depth = 0;
    for (char32_t c : code_points(output)) {
        if (c == U'(' || c == U'[') {
            ++depth;
        } else if ((c == U')' || c == U']') && depth > 0) {
            --depth;
        } else if (c == U'\u266A') {
            // The eighth-note sign marks music and is dropped at every depth.
        } else if (depth == 0) {
            append_utf8(kept, c);
        }
    }
    std::string joined;
    for (std::string_view word : split_white_space(kept)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

namespace {

// Runs the program on a WAV file that is complete and closed.
Result<std::optional<std::string>> run_on_file(const fs::path& wav, int64_t limit_ms) {
    auto cli = whisper_cli_path();
    if (!cli) return fail("no speech-to-text program is set up");
    auto model = whisper_model_path();
    if (!model) return fail("no speech-to-text model is set up");

    ChildCommand command;
    std::string program = *cli;
    // A bare name is looked up in PATH and runs where this process runs; a path runs in the
    // folder that holds the program, as the program expects its own files beside it.
    if (program.find('/') != std::string::npos) {
        program = absolute_text(program);
        command.working_dir = fs::path(program).parent_path().string();
    }
    command.argv = {program, "-m", absolute_text(*model), "-f", wav.string(), "-nt", "-l", "en"};
    command.time_limit = std::chrono::milliseconds(limit_ms);
    auto outcome = run_child(command);

    if (!outcome.ok()) return fail("the speech-to-text program could not be started: " + outcome.error());
    if (outcome->timed_out) {
        std::fprintf(stderr, "[capture] the speech-to-text program was still running after %.1f s and was stopped\n",
                     double(limit_ms) / 1000.0);
        return fail("the speech-to-text program took too long and was stopped");
    }
    if (outcome->exit_code != 0) {
        return fail(outcome->exit_code < 0
                        ? std::string("the speech-to-text program was ended by a signal")
                        : "the speech-to-text program exited with code " + std::to_string(outcome->exit_code));
    }
    std::string text = filter_whisper_output(outcome->out);
    if (text.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(text)};
}

}  // namespace

Result<WhisperInput> WhisperInput::create() {
    uint64_t n = g_run_counter.fetch_add(1);
    std::string name = "lf-quillary-" + std::to_string(process_id()) + "-" + std::to_string(n) + ".wav";
    auto file = create_private_file(name);
    if (!file.ok()) return fail("the temporary WAV file could not be created: " + file.error());
    return WhisperInput(std::move(file).value());
}

WhisperInput::~WhisperInput() {
    if (m_file) m_file->remove();
}

Status WhisperInput::append(std::string_view bytes) {
    if (!m_file) return fail("the temporary WAV file is closed");
    auto written = m_file->file().write_all(bytes);
    if (!written.ok()) return fail("the temporary WAV file could not be written: " + written.error());
    m_size += bytes.size();
    return {};
}

Result<std::optional<std::string>> WhisperInput::run(std::optional<std::chrono::milliseconds> time_limit) {
    if (!m_file) return fail("the temporary WAV file is closed");
    auto closed = m_file->close();
    if (!closed.ok()) {
        m_file->remove();
        m_file.reset();
        return fail("the temporary WAV file could not be written: " + closed.error());
    }
    const int64_t limit_ms = time_limit ? time_limit->count() : whisper_time_limit_ms(m_size);
    auto outcome = run_on_file(m_file->path(), limit_ms);
    m_file->remove();
    m_file.reset();
    return outcome;
}

Result<std::optional<std::string>> run_whisper_checked(std::string_view wav_bytes,
                                                       std::optional<std::chrono::milliseconds> time_limit) {
    // Nothing is written when there is nothing to run.
    if (!whisper_cli_path()) return fail("no speech-to-text program is set up");
    if (!whisper_model_path()) return fail("no speech-to-text model is set up");
    WhisperInput input = TRY(WhisperInput::create());
    TRY_STATUS(input.append(wav_bytes));
    return input.run(time_limit);
}

std::optional<std::string> run_whisper(std::string_view wav_bytes) {
    auto run = run_whisper_checked(wav_bytes);
    return run.ok() ? std::move(run).value() : std::nullopt;
}

}  // namespace quillary

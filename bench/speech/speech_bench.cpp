// The cost of live transcription on this machine.
//
// BM_LiveChunkNativeCost: one 25-second live chunk as the chunk thread handles it (take both
// tracks, resample, mix, encode, write the private temporary file, start a program that exits
// at once and wait for it). Goal: under 1/1000 of the chunk, 25 ms; "of_chunk" prints the
// fraction.
//
// BM_WhisperRealTimeFactor: the real whisper-cli (scripts/build-whisper.sh) on 25 s of audio
// with weightless tiny.en and small.en models, which cost what the real models cost to run but
// print nothing. "rtf" is the run time divided by the audio's duration: below 1 the chunk cycle
// keeps up with the recording.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "capture/chunk_thread.h"
#include "capture/sample_buffer.h"
#include "capture/wav.h"
#include "core/fs.h"
#include "framework/app_handle.h"
#include "platform/child_process.h"
#include "platform/fake/fake_audio_host.h"
#include "speech/whisper_runner.h"

using namespace quillary;

namespace {

constexpr double kChunkSeconds = 25.0;

class SilentApp final : public AppHandle {
public:
    void emit(std::string_view, const Json&) override {}
    void show_main_window() override {}
    [[noreturn]] void restart() override { std::abort(); }
    fs::path resource_dir() override { return {}; }
};

std::vector<float> tone(uint32_t rate, double seconds, double hz) {
    std::vector<float> out(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * hz * double(i) / rate));
    return out;
}

// The repository, found from this program's place in build/bench/.
std::optional<fs::path> repo_root() {
    std::error_code ec;
    fs::path at = fs::read_symlink("/proc/self/exe", ec);
    for (; !ec && at.has_parent_path() && at != at.parent_path(); at = at.parent_path()) {
        if (fs::exists(at / "tests" / "speech" / "make_weightless_model.py")) return at;
    }
    return std::nullopt;
}

void BM_LiveChunkNativeCost(benchmark::State& state) {
    // The chunk reads the time from the audio host; the fake one keeps the sound server out.
    set_audio_host_for_tests(std::make_shared<FakeAudioHost>());
    ::setenv("QUILLARY_WHISPER_CLI", "/bin/true", 1);
    ::setenv("QUILLARY_WHISPER_MODEL", "/dev/null", 1);
    Recording recording;
    recording.set_running(true);
    recording.set_rate(SpoolTrack::System, 48000);
    recording.set_rate(SpoolTrack::Mic, 44100);
    const std::vector<float> system = tone(48000, kChunkSeconds, 440);
    const std::vector<float> mic = tone(44100, kChunkSeconds, 880);
    SilentApp app;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        recording.append(SpoolTrack::System, system, system.size(), MonoTime{});
        recording.append(SpoolTrack::Mic, mic, mic.size(), MonoTime{});
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        transcribe_pending_audio(recording, app, recording.chunk_buffers());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The fraction of the chunk's own duration that preparing it costs; the goal is 0.001.
    state.counters["of_chunk"] = state.iterations() ? total / state.iterations() / kChunkSeconds : 0;
}
BENCHMARK(BM_LiveChunkNativeCost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WhisperRealTimeFactor(benchmark::State& state, const char* model_kind) {
    auto root = repo_root();
    std::optional<fs::path> cli;
    if (const char* p = std::getenv("QUILLARY_TEST_WHISPER_CLI"))
        cli = p;
    else if (root && ::access((*root / ".cache/whisper/whisper-cli").c_str(), X_OK) == 0)
        cli = *root / ".cache/whisper/whisper-cli";
    if (!root || !cli) {
        state.SkipWithError("whisper-cli is not built (scripts/build-whisper.sh)");
        return;
    }
    char tmpl[] = "/tmp/quillary-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    fs::path dir = tmpl;
    fs::path model = dir / (std::string("ggml-") + model_kind + ".bin");
    ChildCommand make;
    make.argv = {"python3", (*root / "tests/speech/make_weightless_model.py").string(), model_kind, model.string()};
    auto made = run_child(make);
    if (!made.ok() || made->exit_code != 0) {
        state.SkipWithError("the weightless model could not be written");
        return;
    }
    ::setenv("QUILLARY_WHISPER_CLI", cli->c_str(), 1);
    ::setenv("QUILLARY_WHISPER_MODEL", model.c_str(), 1);

    auto wav = encode_wav(tone(16000, kChunkSeconds, 300));
    std::string bytes(reinterpret_cast<const char*>(wav->data()), wav->size());
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto run = run_whisper_checked(bytes);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!run.ok()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
    }
    state.counters["rtf"] = state.iterations() ? total / state.iterations() / kChunkSeconds : 0;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK_CAPTURE(BM_WhisperRealTimeFactor, tiny_en, "tiny.en")->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_WhisperRealTimeFactor, small_en, "small.en")
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

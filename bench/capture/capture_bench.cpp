// Capture throughput and memory: resampling, mixing and encoding for a 25-second chunk and an
// hour; the cost of one 480-frame stream callback along an hour-long track; the time and peak
// memory of stopping an hour-long whole recording; the memory of recovering a 3-hour spool when
// the speech program fails.
//
// The tracks are filled the way the app fills them: 10 ms callbacks through on_input_data into
// a Recording, the audio thread's spare block renewed every 80 ms; a live chunk takes the tracks
// and frees their blocks once resampled, as the chunk thread does.
//
// Goals: a 25-second chunk is prepared (take, resample, mix, encode) in at most 1/5000 of its
// duration (5 ms); a callback's p99 does not grow with the track's length; the 60-minute stop
// answers (its answer line built) in at most 2 s on an idle machine and allocates at most 0.15
// times the two tracks' bytes on top of them; the 3-hour recovery allocates at most 100 MB and
// keeps the audio on disk.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio_thread.h"
#include "capture/capture_commands.h"
#include "capture/capture_state.h"
#include "capture/capture_stop.h"
#include "capture/chunk_thread.h"
#include "capture/mix.h"
#include "capture/recovered_recordings.h"
#include "capture/resample.h"
#include "capture/wav.h"
#include "core/json.h"
#include "framework/app_handle.h"
#include "framework/command.h"
#include "platform/fake/fake_audio_host.h"

// Every allocation is counted, so that the stop's peak can be measured exactly.
namespace {
std::atomic<int64_t> g_live_bytes{0};
std::atomic<int64_t> g_peak_bytes{0};

void* counted_alloc(size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    const int64_t now = g_live_bytes += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak_bytes.load();
    while (now > peak && !g_peak_bytes.compare_exchange_weak(peak, now)) {}
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    g_live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

using namespace quillary;

namespace {

constexpr uint32_t kDeviceRate = 48000;

std::vector<float> tone(size_t n, uint32_t rate, double hz, double level) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(level * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

size_t seconds_arg(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

void BM_Resample48k(benchmark::State& state) {
    const auto in = tone(seconds_arg(state) * kDeviceRate, kDeviceRate, 440, 0.5);
    for (auto _ : state) benchmark::DoNotOptimize(resample_to_16k(in, kDeviceRate));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(seconds_arg(state)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Resample44k(benchmark::State& state) {
    const auto in = tone(seconds_arg(state) * 44100, 44100, 440, 0.5);
    for (auto _ : state) benchmark::DoNotOptimize(resample_to_16k(in, 44100));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(seconds_arg(state)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Mix(benchmark::State& state) {
    const size_t n = seconds_arg(state) * kSpeechRate;
    // System sound in alternate seconds, so the mixer mutes and unmutes the microphone.
    auto system = tone(n, kSpeechRate, 440, 0.5);
    for (size_t i = 0; i < n; ++i)
        if ((i / kSpeechRate) % 2) system[i] = 0.0f;
    const auto mic = tone(n, kSpeechRate, 880, 0.3);
    for (auto _ : state) benchmark::DoNotOptimize(mix_system_and_mic(system, mic));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(seconds_arg(state)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_EncodeWav(benchmark::State& state) {
    const auto mix = tone(seconds_arg(state) * kSpeechRate, kSpeechRate, 440, 0.5);
    for (auto _ : state) benchmark::DoNotOptimize(encode_wav(mix));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(seconds_arg(state)) * state.iterations(), benchmark::Counter::kIsRate);
}

double g_chunk_ms = 0;

// Fills a recording's tracks with `seconds` of 10 ms callbacks: stereo 48 kHz on the system
// side (speech-like level in alternate seconds), mono 48 kHz on the microphone.
void fill_by_callbacks(const std::shared_ptr<AudioHost>& host, const std::shared_ptr<Recording>& recording,
                       size_t seconds) {
    InputCallbackState system;
    system.host = host;
    system.recording = recording;
    system.track = SpoolTrack::System;
    system.channels = 2;
    InputCallbackState mic;
    mic.host = host;
    mic.recording = recording;
    mic.track = SpoolTrack::Mic;
    mic.channels = 1;
    const auto loud = tone(960, kDeviceRate, 440, 0.5);
    const std::vector<float> quiet(960, 0.0f);
    const auto voice = tone(480, kDeviceRate, 880, 0.3);
    for (size_t i = 0; i < seconds * 100; ++i) {
        if (i % 8 == 0) {
            recording->keep_spare_blocks();
        }
        on_input_data(system, std::span<const float>((i / 100) % 2 ? quiet : loud));
        on_input_data(mic, std::span<const float>(voice));
    }
}

// What a live chunk does with 25 s of audio: take both tracks out of their buffers, resample,
// mix and encode, with the chunk thread's buffers kept from one chunk to the next.
void BM_PrepareChunk25s(benchmark::State& state) {
    auto host = std::make_shared<FakeAudioHost>();
    set_audio_host_for_tests(host);
    auto recording = std::make_shared<Recording>();
    recording->set_rate(SpoolTrack::System, kDeviceRate);
    recording->set_rate(SpoolTrack::Mic, kDeviceRate);
    double total_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_by_callbacks(host, recording, 25);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(prepare_chunk_audio(*recording, recording->chunk_buffers()));
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
    g_chunk_ms = total_ms / static_cast<double>(state.iterations());
    state.counters["of_chunk"] = g_chunk_ms / 25000.0;
    set_audio_host_for_tests(nullptr);
}

BENCHMARK(BM_Resample48k)->Arg(25)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample44k)->Arg(25)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix)->Arg(25)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWav)->Arg(25)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareChunk25s)->Unit(benchmark::kMillisecond);

struct Percentiles {
    double p50, p99, max;
};

Percentiles percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

// One 480-frame stereo callback every 10 ms of stream time, for an hour, into the system track
// with its clock, as the loopback stream delivers it; the audio thread's spare block is
// renewed every 80 ms as it is in a recording.
void report_callback_cost() {
    auto host = std::make_shared<FakeAudioHost>();
    const MonoTime t0{std::chrono::hours(1)};
    host->set_now(t0);
    InputCallbackState state;
    state.host = host;
    state.recording = std::make_shared<Recording>();
    state.recording->start_clock(t0, kDeviceRate);
    state.track = SpoolTrack::System;
    state.channels = 2;
    const auto block = tone(960, kDeviceRate, 440, 0.5);
    const size_t callbacks = 60 * 60 * 100;
    std::vector<double> ns(callbacks);
    for (size_t i = 0; i < callbacks; ++i) {
        // The audio thread's 80 ms round, outside the callback.
        if (i % 8 == 0) state.recording->keep_spare_blocks();
        const auto begin = std::chrono::steady_clock::now();
        on_input_data(state, std::span<const float>(block));
        ns[i] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
        host->advance(std::chrono::milliseconds(10));
    }
    const size_t tenth = callbacks / 10;
    const auto all = percentiles(ns);
    const auto first = percentiles({ns.begin(), ns.begin() + tenth});
    const auto last = percentiles({ns.end() - tenth, ns.end()});
    std::printf("\n480-frame callback over a 60-minute track (%zu callbacks, %zu samples):\n", callbacks,
                state.recording->track_size(SpoolTrack::System));
    std::printf("  all:          p50 %8.0f ns  p99 %8.0f ns  max %10.0f ns\n", all.p50, all.p99, all.max);
    std::printf("  first 6 min:  p50 %8.0f ns  p99 %8.0f ns  max %10.0f ns\n", first.p50, first.p99, first.max);
    std::printf("  last 6 min:   p50 %8.0f ns  p99 %8.0f ns  max %10.0f ns\n", last.p50, last.p99, last.max);
    const bool flat = last.p99 <= first.p99 * 1.5 + 200;
    std::printf("  goal: p99 does not grow with the track: %s\n", flat ? "met" : "NOT MET");
}

class NullApp final : public AppHandle {
public:
    void emit(std::string_view, const Json&) override {}
    void show_main_window() override {}
    [[noreturn]] void restart() override { std::abort(); }
    std::filesystem::path resource_dir() override { return "."; }
};

// The CPU time this thread has used: on a loaded machine the stop's wall time grows with the
// load, its CPU time far less (only through the caches and cores it shares).
double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Records an hour through the callbacks, then stops it in whole-recording mode and builds the
// answer line as the host does; measures the time and the memory taken beyond the tracks.
void report_stop() {
    auto host = std::make_shared<FakeAudioHost>();
    set_audio_host_for_tests(host);
    NullApp app;
    double seconds = 0, cpu = 0, extra = 0, tracks = 0;
    size_t line_size = 0;
    bool answered = false;
    {
        CaptureState capture;
        auto recording = capture.recording();
        recording->set_rate(SpoolTrack::System, kDeviceRate);
        recording->set_rate(SpoolTrack::Mic, kDeviceRate);
        fill_by_callbacks(host, recording, 60 * 60);
        tracks =
            static_cast<double>(recording->track_size(SpoolTrack::System) + recording->track_size(SpoolTrack::Mic)) *
            sizeof(float);
        // Through the command's own body, which orders the answer's keys around the Base64 text
        // as the page receives them.
        const auto commands = capture_commands(capture);
        const auto stop =
            std::find_if(commands.begin(), commands.end(), [](const Command& c) { return c.name == "stop_capture"; });
        const Json no_args = Json::object();
        const int64_t before = g_live_bytes.load();
        g_peak_bytes = before;
        const auto begin = std::chrono::steady_clock::now();
        const double cpu_begin = thread_cpu_seconds();
        auto result = stop->body(Args("stop_capture", no_args), app);
        std::string line;
        if (result.ok()) {
            answered = true;
            line = json_line("{\"id\":1,\"ok\":true,\"value\":", std::move(*result), "}");
        }
        cpu = thread_cpu_seconds() - cpu_begin;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        extra = static_cast<double>(g_peak_bytes.load() - before);
        line_size = line.size();
    }
    std::printf("\n60-minute whole-recording stop (two 48 kHz tracks, %.0f MB, filled by callbacks):\n", tracks / 1e6);
    std::printf("  %s in %.2f s (%.2f s of its thread's CPU time); "
                "answer line %.0f MB\n",
                answered ? "answered" : "FAILED", seconds, cpu, static_cast<double>(line_size) / 1e6);
    std::printf("  peak allocated by the stop and its answer: %.0f MB = %.3f x the tracks\n", extra / 1e6,
                extra / tracks);
    std::printf("  goal: at most 2 s on an idle machine: %s; at most 0.15 x the tracks: %s\n",
                seconds <= 2.0 ? "met" : "NOT MET", extra <= 0.15 * tracks ? "met" : "NOT MET");
    set_audio_host_for_tests(nullptr);
}

// A 3-hour spool (two 48 kHz tracks on disk, sparse files of silence) recovered while the
// speech program fails: the audio is mixed from the files into the program's WAV file, and
// when the program fails it stays on disk. Measures the memory allocated on the way.
void report_recovery() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("quillary-recovery-bench-" + std::to_string(::getpid()));
    const fs::path folder = root / "recordings";
    const fs::path spool = folder / "100-1";
    fs::create_directories(spool);
    fs::create_directories(root / "tmp");
    const uint64_t samples = uint64_t{3} * 3600 * kDeviceRate;
    for (const char* name : {"system.pcm", "mic.pcm"}) {
        std::FILE* f = std::fopen((spool / name).c_str(), "wb");
        const char magic[8] = {'Q', 'S', 'P', 'L', 'T', 'R', 'K', '1'};
        const uint32_t header[2] = {kDeviceRate, 0};
        std::fwrite(magic, 1, 8, f);
        std::fwrite(header, 4, 2, f);
        std::fclose(f);
        fs::resize_file(spool / name, 16 + samples * sizeof(float));
    }
    {
        std::FILE* f = std::fopen((root / "failing-cli").c_str(), "wb");
        std::fputs("#!/bin/sh\nexit 1\n", f);
        std::fclose(f);
        fs::permissions(root / "failing-cli", fs::perms::owner_all);
        std::fclose(std::fopen((root / "model.bin").c_str(), "wb"));
    }
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("QUILLARY_WHISPER_CLI", (root / "failing-cli").c_str(), 1);
    ::setenv("QUILLARY_WHISPER_MODEL", (root / "model.bin").c_str(), 1);
    double seconds = 0, extra = 0;
    std::string answer;
    {
        CaptureState capture([folder] { return std::optional<fs::path>(folder); });
        const int64_t before = g_live_bytes.load();
        g_peak_bytes = before;
        const auto begin = std::chrono::steady_clock::now();
        auto result = transcribe_recovered_recording(capture, "100-1");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        extra = static_cast<double>(g_peak_bytes.load() - before);
        answer = result.ok() ? "answered with " + std::to_string(result->dump().size()) + " bytes"
                             : "failed: " + result.error();
    }
    const bool kept = fs::exists(spool / "system.pcm");
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf("\n3-hour spool recovered while the speech program fails (two 48 kHz tracks, %.0f MB on disk):\n",
                2.0 * static_cast<double>(samples) * sizeof(float) / 1e6);
    std::printf("  %.1f s; %s; audio kept on disk: %s\n", seconds, answer.c_str(), kept ? "yes" : "NO");
    std::printf("  peak allocated: %.1f MB; goal at most 100 MB above the idle process: %s\n", extra / 1e6,
                extra <= 100e6 && kept ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_chunk_ms > 0)
        std::printf("\n25-second chunk prepared in %.2f ms = 1/%.0f of its audio; goal at most 1/5000: %s\n",
                    g_chunk_ms, 25000.0 / g_chunk_ms, g_chunk_ms <= 5.0 ? "met" : "NOT MET");
    report_callback_cost();
    report_stop();
    report_recovery();
    return 0;
}

// Capture throughput and memory: resampling, mixing and encoding for a 25-second chunk and an
// hour; the cost of one 480-frame stream callback along an hour-long track; the peak memory of
// stopping an hour-long whole recording.
//
// Goals: a 25-second chunk is prepared (take, resample, mix, encode) in under 1/2000 of its
// duration (12.5 ms); a callback's p99 does not grow with the track's length; the stop's peak
// memory is at most 1.2 times the two captured tracks.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "capture/audio_thread.h"
#include "capture/capture_commands.h"
#include "capture/capture_state.h"
#include "capture/dsp.h"
#include "framework/app_handle.h"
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
    while (now > peak && !g_peak_bytes.compare_exchange_weak(peak, now)) {
    }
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

// What a live chunk does with 25 s of audio: take both tracks out of their buffers, resample,
// mix and encode.
void BM_PrepareChunk25s(benchmark::State& state) {
    const auto system_in = tone(25 * kDeviceRate, kDeviceRate, 440, 0.5);
    const auto mic_in = tone(25 * kDeviceRate, kDeviceRate, 880, 0.3);
    SampleBuffer system_buffer;
    SampleBuffer mic_buffer;
    double total_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        system_buffer.samples.append(system_in);
        mic_buffer.samples.append(mic_in);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        Track system_track;
        Track mic_track;
        {
            std::lock_guard lock(system_buffer.mutex);
            system_track = system_buffer.samples.take();
        }
        {
            std::lock_guard lock(mic_buffer.mutex);
            mic_track = mic_buffer.samples.take();
        }
        auto system16 = resample_to_16k(system_track.to_vector(), kDeviceRate);
        auto mic16 = resample_to_16k(mic_track.to_vector(), kDeviceRate);
        auto mix = mix_system_and_mic(system16, mic16);
        auto wav = encode_wav(mix);
        benchmark::DoNotOptimize(wav);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
    g_chunk_ms = total_ms / static_cast<double>(state.iterations());
    state.counters["goal_ms"] = 25000.0 / 2000.0;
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
    state.buffer = std::make_shared<SampleBuffer>();
    state.clock = std::make_shared<StreamClock>();
    state.clock->start = t0;
    state.clock->rate = kDeviceRate;
    state.channels = 2;
    const auto block = tone(960, kDeviceRate, 440, 0.5);
    const size_t callbacks = 60 * 60 * 100;
    std::vector<double> ns(callbacks);
    for (size_t i = 0; i < callbacks; ++i) {
        // The audio thread's 80 ms round, outside the callback.
        if (i % 8 == 0) keep_spare_block(*state.buffer, 0);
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
                state.buffer->samples.size());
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

// Stops an hour-long whole recording (both tracks at 48 kHz) and measures the memory it takes
// beyond the tracks themselves.
void report_stop_memory() {
    set_audio_host_for_tests(std::make_shared<FakeAudioHost>());
    CaptureState capture;
    NullApp app;
    const size_t n = 60 * 60 * kDeviceRate;
    {
        const auto second = tone(kDeviceRate, kDeviceRate, 440, 0.5);
        const auto mic_second = tone(kDeviceRate, kDeviceRate, 880, 0.3);
        for (size_t s = 0; s < n / kDeviceRate; ++s) {
            // Speech on the system side in alternate seconds.
            if (s % 2) capture.system_samples->samples.append_zeros(kDeviceRate);
            else capture.system_samples->samples.append(second);
            capture.mic_samples->samples.append(mic_second);
        }
    }
    capture.system_rate->hz = kDeviceRate;
    capture.mic_rate->hz = kDeviceRate;
    const double tracks = 2.0 * static_cast<double>(n) * sizeof(float);
    const int64_t before = g_live_bytes.load();
    g_peak_bytes = before;
    const auto begin = std::chrono::steady_clock::now();
    auto result = stop_capture(capture, app);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double extra = static_cast<double>(g_peak_bytes.load() - before);
    const double peak = extra + tracks;
    std::printf("\n60-minute whole-recording stop (two 48 kHz tracks, %.0f MB):\n", tracks / 1e6);
    std::printf("  %s in %.2f s; WAV as Base64: %.0f MB\n", result.ok() ? "answered" : "FAILED", seconds,
                result.ok() ? static_cast<double>((*result)["wav_base64"].get_ref<const std::string&>().size()) / 1e6 : 0);
    std::printf("  peak allocated by the stop: %.0f MB (%.2f x the tracks); tracks plus stop: %.2f x the tracks\n",
                extra / 1e6, extra / tracks, peak / tracks);
    std::printf("  goal: the stop's peak at most 1.2 x the two tracks: %s\n", extra <= 1.2 * tracks ? "met" : "NOT MET");
    set_audio_host_for_tests(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_chunk_ms > 0)
        std::printf("\n25-second chunk prepared in %.2f ms; goal under %.1f ms (1/2000 of 25 s): %s\n", g_chunk_ms,
                    25000.0 / 2000.0, g_chunk_ms < 12.5 ? "met" : "NOT MET");
    report_callback_cost();
    report_stop_memory();
    return 0;
}

/*
 * Records through libpulse, putting blocking calls over its asynchronous interface. The host opens
 * or reuses a connection, asks the server for its default names and a source's facts, and hands
 * out a device; the device builds a stream, which stays corked until play(). Devices and streams
 * own the shared connection, while the host holds a weak reference. Requests are issued under the
 * loop's lock and waited for while callbacks on the event thread fill in the results. Captured
 * blocks travel on that same thread from on_read, through the timing, to the caller's data
 * callback.
 */
#include "platform/pulse/pulse_audio_host.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/late_library.h"

namespace quillary {
namespace {

// The client library, loaded when a recording first looks for its devices
// (platform/late_library.h); without it there is no sound server to reach.
const LateLibrary& pulse_library() {
    static const LateLibrary library("libpulse.so.0");
    return library;
}

QUILLARY_LATE_FUNCTION(pulse_library, pa_context_connect);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_disconnect);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_errno);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_get_server_info);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_get_sink_info_by_name);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_get_source_info_by_name);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_get_state);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_new);
QUILLARY_LATE_FUNCTION(pulse_library, pa_context_unref);
QUILLARY_LATE_FUNCTION(pulse_library, pa_frame_size);
QUILLARY_LATE_FUNCTION(pulse_library, pa_operation_cancel);
QUILLARY_LATE_FUNCTION(pulse_library, pa_operation_get_state);
QUILLARY_LATE_FUNCTION(pulse_library, pa_operation_unref);
QUILLARY_LATE_FUNCTION(pulse_library, pa_sample_spec_valid);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_connect_record);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_cork);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_disconnect);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_drop);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_get_context);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_get_state);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_new);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_peek);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_readable_size);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_set_overflow_callback);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_set_read_callback);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_set_state_callback);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_set_suspended_callback);
QUILLARY_LATE_FUNCTION(pulse_library, pa_stream_unref);
QUILLARY_LATE_FUNCTION(pulse_library, pa_strerror);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_free);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_get_api);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_lock);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_new);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_start);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_stop);
QUILLARY_LATE_FUNCTION(pulse_library, pa_threaded_mainloop_unlock);
QUILLARY_LATE_FUNCTION(pulse_library, pa_usec_to_bytes);

using Clock = std::chrono::steady_clock;

// Looking up the output device connects and then makes three requests, so a slow server can hold
// the caller for about 2 + 3 * 2 = 8 seconds.
constexpr auto kConnectTimeout = std::chrono::seconds(2);
constexpr auto kRequestTimeout = std::chrono::seconds(2);

// The context keeps just its latest error, so this is read right after the failing call, with the
// lock held.
std::string pulse_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// One client connection with its own event thread. Stream callbacks run on that thread with
// the loop's lock held; every other use takes the lock first (Lock below).
class PulseConnection {
public:
    // Gives a connection that reached the ready state, or null. Handles go straight into the
    // members, so an early return leaves the clean-up to the destructor.
    static std::shared_ptr<PulseConnection> connect() {
        if (!pulse_library().available()) return nullptr;
        auto c = std::shared_ptr<PulseConnection>(new PulseConnection());
        c->m_loop = pa_threaded_mainloop_new();
        if (!c->m_loop) return nullptr;
        if (pa_threaded_mainloop_start(c->m_loop) < 0) return nullptr;
        c->m_started = true;
        // Declared after `c`, so an early return unlocks before the destructor runs; that one
        // takes the lock itself and must stop the loop without it.
        Lock lock(*c);
        c->m_context = pa_context_new(pa_threaded_mainloop_get_api(c->m_loop), "Quillary");
        if (!c->m_context) return nullptr;
        // Never start a sound server of our own: with none running there is simply no device.
        if (pa_context_connect(c->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
        // A failed or terminated context ends the wait as well, so a refused connection does not
        // use up the timeout. That is why the state is checked again afterwards.
        const bool ready = c->wait_for(kConnectTimeout, [&] {
            auto s = pa_context_get_state(c->m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ready || pa_context_get_state(c->m_context) != PA_CONTEXT_READY) return nullptr;
        return c;
    }

    // The context is closed under the lock while the event thread still runs. The thread is then
    // stopped without the lock, because stopping waits for the thread, which needs the lock to
    // finish. For the same reason the last reference must not be dropped on the event thread.
    ~PulseConnection() {
        if (m_context) {
            Lock lock(*this);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) {
            if (m_started) pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
        }
    }

    // Holds the loop's pointer, not a reference to the connection, so the connection must outlive
    // it. It is for other threads: the event thread already has the lock in its callbacks and may
    // not take it this way.
    struct Lock {
        explicit Lock(PulseConnection& c) : loop(c.m_loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    // Waits, with the lock held on entry and exit, until `done` is true or the time is up.
    bool wait_for(Clock::duration timeout, const std::function<bool()>& done) {
        const auto deadline = Clock::now() + timeout;
        // `done` is evaluated under the lock, and before the deadline, so a result that arrives
        // during the last sleep still counts.
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            // The event thread needs the lock to make progress; without this gap `done` could not
            // change. Polling each millisecond spares the callbacks from having to signal.
            pa_threaded_mainloop_unlock(m_loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pa_threaded_mainloop_lock(m_loop);
        }
        return true;
    }

    // Runs one request and waits for it; false when it did not finish in time.
    bool run(pa_operation* op) {
        // libpulse gives null when it could not issue the request, so false covers that case too.
        // True says that the operation ended, not that it succeeded; callers judge by what their
        // callback stored.
        if (!op) return false;
        const bool done = wait_for(kRequestTimeout, [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // The callbacks write through pointers to the callers' local variables. Cancelling keeps a
        // late answer from reaching them after the caller has returned.
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    // Takes the lock itself, so call it without holding one.
    bool usable() {
        Lock lock(*this);
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    // The connection keeps ownership; hold the lock while using the pointer.
    pa_context* context() { return m_context; }

private:
    PulseConnection() = default;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
};

// `ok` tells an answer from none. With `ok` set, an empty name means that the server reported no
// such default.
struct ServerNames {
    bool ok = false;
    std::string default_sink;
    std::string default_source;
};

// source_facts leaves a text in `error` whenever `found` stays false; `spec` is then still zeroed
// and describes nothing.
struct SourceFacts {
    bool found = false;
    std::string error;
    pa_sample_spec spec{};
    bool is_monitor = false;
};

ServerNames server_names(PulseConnection& c) {
    ServerNames names;
    PulseConnection::Lock lock(c);
    auto* op = pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* n = static_cast<ServerNames*>(user);
            // A failed request arrives with null info and leaves `ok` false.
            if (!info) return;
            n->ok = true;
            if (info->default_sink_name) n->default_sink = info->default_sink_name;
            if (info->default_source_name) n->default_source = info->default_source_name;
        },
        &names);
    if (!c.run(op)) names.ok = false;
    return names;
}

std::string monitor_of_sink(PulseConnection& c, const std::string& sink) {
    std::string monitor;
    PulseConnection::Lock lock(c);
    auto* op = pa_context_get_sink_info_by_name(
        c.context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            // The callback comes once with the sink and once more to mark the end. The name is
            // copied because `info` is valid just during the call. An unknown sink, a sink without
            // a monitor and a timeout all end as an empty string.
            if (eol || !info || !info->monitor_source_name) return;
            *static_cast<std::string*>(user) = info->monitor_source_name;
        },
        &monitor);
    if (!c.run(op)) return {};
    return monitor;
}

SourceFacts source_facts(PulseConnection& c, const std::string& source) {
    SourceFacts facts;
    PulseConnection::Lock lock(c);
    auto* op = pa_context_get_source_info_by_name(
        c.context(), source.c_str(),
        [](pa_context* ctx, const pa_source_info* info, int eol, void* user) {
            auto* f = static_cast<SourceFacts*>(user);
            // Negative means the request failed, positive the end of the list.
            if (eol < 0) {
                f->error = pulse_error(ctx);
                return;
            }
            if (eol || !info) return;
            f->found = true;
            f->spec = info->sample_spec;
            // A sink's monitor carries that sink's index here; a real input carries the invalid
            // index.
            f->is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        },
        &facts);
    // A text stored by the callback is more exact and is kept. The next line covers a request that
    // ended without naming a source or an error.
    if (!c.run(op) && facts.error.empty()) facts.error = "Timeout";
    if (!facts.found && facts.error.empty()) facts.error = pa_strerror(PA_ERR_NOENTITY);
    return facts;
}

// The server delivers a record stream in whatever format it is asked for, so a device whose
// own format the capture cannot take is recorded as 32-bit float.
StreamConfig config_of(const pa_sample_spec& spec) {
    StreamConfig config;
    config.channels = spec.channels;
    config.sample_rate = spec.rate;
    // A 24-bit stereo source at 48000 Hz keeps its two channels and its rate but is asked for as
    // F32.
    config.format = spec.format == PA_SAMPLE_S16NE ? SampleFormat::I16 : SampleFormat::F32;
    return config;
}

// libpulse holds a raw `this` for the callbacks, so the object must keep its address from
// connect() until its destructor. Call connect() once, then play().
class PulseStream final : public AudioStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, DataCallback on_data, ErrorCallback on_error,
                SampleFormat format)
        : m_connection(std::move(connection)), m_on_data(std::move(on_data)), m_on_error(std::move(on_error)),
          m_format(format) {}

    ~PulseStream() override {
        if (!m_stream) return;
        // Taking the lock waits for a running callback to finish, so a stream must not be
        // destroyed from within its own callbacks. They are cleared before the disconnect, whose
        // state change would otherwise reach a half-destroyed object. The lock is released before
        // the m_connection member goes, which may close the connection.
        PulseConnection::Lock lock(*m_connection);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    // On success the stream is ready but corked. On a failure after its creation, m_stream stays
    // set and the destructor releases it.
    Status connect(const std::string& source, const StreamConfig& config) {
        PulseConnection::Lock lock(*m_connection);
        pa_sample_spec spec{};
        spec.format = m_format == SampleFormat::I16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
        spec.rate = config.sample_rate;
        spec.channels = static_cast<uint8_t>(config.channels);
        if (!pa_sample_spec_valid(&spec)) return fail(pa_strerror(PA_ERR_INVALID));
        m_stream = pa_stream_new(m_connection->context(), "Quillary capture", &spec, nullptr);
        if (!m_stream) return fail(pulse_error(m_connection->context()));
        // Both are set before the stream connects, since on_read needs them for its first block. A
        // stereo float frame is 2 * 4 = 8 bytes.
        m_frame_bytes = pa_frame_size(&spec);
        m_timing = ContiguousBlockTiming(spec.rate);
        pa_stream_set_read_callback(m_stream, &PulseStream::on_read, this);
        pa_stream_set_state_callback(m_stream, &PulseStream::on_state, this);
        // Frames the server dropped, or a device that stopped, are time the stream did not
        // deliver: the next block is dated by its arrival, so that the gap fill sees them.
        pa_stream_set_overflow_callback(m_stream, &PulseStream::on_lost_frames, this);
        pa_stream_set_suspended_callback(m_stream, &PulseStream::on_lost_frames, this);
        // Blocks of about 10 ms, as a sound card would deliver them.
        pa_buffer_attr attr;
        // All bits set is libpulse's mark for "let the server choose", so just the fragment size
        // below is asked for.
        std::memset(&attr, 0xff, sizeof attr);
        // At 48000 Hz in stereo float, 10000 microseconds are 480 frames of 8 bytes, or 3840
        // bytes.
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
        // Adjusting the latency lets the server fit the device's own buffering to the fragment
        // size; without it, blocks could come in larger bursts.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0)
            return fail(pulse_error(m_connection->context()));
        // A stream that fails during this wait also passes through on_state, so the error callback
        // can run before this method returns its failure.
        const bool settled = m_connection->wait_for(kRequestTimeout, [&] {
            auto s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!settled) return fail("Timeout");
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return fail(pulse_error(m_connection->context()));
        return {};
    }

    Status play() override {
        PulseConnection::Lock lock(*m_connection);
        // Stays -1 when the operation ends without an answer, as when the connection breaks, so
        // just an explicit 1 counts as started.
        int success = -1;
        auto* op = pa_stream_cork(
            m_stream, 0, [](pa_stream*, int ok, void* user) { *static_cast<int*>(user) = ok; }, &success);
        if (!m_connection->run(op)) return fail("Timeout");
        if (success != 1) return fail(pulse_error(m_connection->context()));
        return {};
    }

private:
    static void on_read(pa_stream* stream, size_t, void* user) {
        auto* self = static_cast<PulseStream*>(user);
        // One call may announce several fragments, so the loop drains them all.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes mean an empty buffer, with nothing to drop. A hole also has null data,
            // but its size is not zero.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            // A record stream hands over every frame it captured, in order, however late its
            // reader takes them, so a block is dated as following the one before it. A hole
            // (data null) is time the server has no samples for: it moves the next block later,
            // and the gap fill of the system track puts silence there.
            const uint64_t frames = self->m_frame_bytes ? bytes / self->m_frame_bytes : 0;
            if (data)
                self->deliver(data, bytes, self->m_timing.place(frames, std::chrono::steady_clock::now()));
            else
                self->m_timing.skip(frames);
            // Dropping ends the life of `data`, so the data callback must copy what it wants to
            // keep. Holes are dropped too; otherwise the next peek would return the same fragment.
            pa_stream_drop(stream);
        }
    }

    static void on_lost_frames(pa_stream*, void* user) { static_cast<PulseStream*>(user)->m_timing.restart(); }

    static void on_state(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseStream*>(user);
        // Other state changes pass silently, an ordinary termination among them. The flag limits
        // the stream to one error report.
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED && !self->m_failed) {
            self->m_failed = true;
            self->m_on_error(pulse_error(pa_stream_get_context(stream)));
        }
    }

    template <class T> void deliver_as(const void* data, size_t bytes, const BlockTiming& timing) {
        const size_t count = bytes / sizeof(T);
        // Aligned data goes to the callback without a copy. A misaligned fragment is first copied,
        // since reading it through a T pointer would be undefined behaviour.
        if (reinterpret_cast<uintptr_t>(data) % alignof(T) == 0) {
            m_on_data(SampleBlock(std::span(static_cast<const T*>(data), count)), timing);
            return;
        }
        // The buffer grows and does not shrink, so blocks of a steady size allocate once. The next
        // misaligned block overwrites it.
        if (m_scratch.size() < bytes) m_scratch.resize(bytes);
        std::memcpy(m_scratch.data(), data, count * sizeof(T));
        m_on_data(SampleBlock(std::span(reinterpret_cast<const T*>(m_scratch.data()), count)), timing);
    }

    void deliver(const void* data, size_t bytes, const BlockTiming& timing) {
        // connect() asked the server for this same format, so the bytes can be read as that type.
        if (m_format == SampleFormat::I16)
            deliver_as<int16_t>(data, bytes, timing);
        else
            deliver_as<float>(data, bytes, timing);
    }

    // Keeps the connection and its event thread alive for as long as the stream exists.
    std::shared_ptr<PulseConnection> m_connection;
    DataCallback m_on_data;
    ErrorCallback m_on_error;
    SampleFormat m_format;
    pa_stream* m_stream = nullptr;
    bool m_failed = false;
    std::vector<float> m_scratch;  // float-aligned bytes for misaligned fragments
    size_t m_frame_bytes = 0;
    // The zero rate is a placeholder until connect() knows the real one.
    ContiguousBlockTiming m_timing{0};
};

// The facts are a snapshot from the device's creation and are not asked for again.
class PulseDevice final : public AudioDevice {
public:
    PulseDevice(std::shared_ptr<PulseConnection> connection, std::string source, SourceFacts facts)
        : m_connection(std::move(connection)), m_source(std::move(source)), m_facts(std::move(facts)) {}

    std::string name() const override { return m_source; }

    Result<StreamConfig> default_config() override {
        // A device is handed out even when its source could not be described; the reason comes to
        // light here.
        if (!m_facts.found) return fail(m_facts.error);
        return config_of(m_facts.spec);
    }

    Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                            ErrorCallback on_error) override {
        // Delivery handles these two sample types, so other formats are refused before a stream
        // exists.
        if (config.format != SampleFormat::F32 && config.format != SampleFormat::I16)
            return fail(pa_strerror(PA_ERR_NOTSUPPORTED));
        auto stream =
            std::make_unique<PulseStream>(m_connection, std::move(on_data), std::move(on_error), config.format);
        // On failure the stream is destroyed on return. connect() has released the lock by then,
        // and the destructor takes it anew.
        if (auto ok = stream->connect(m_source, config); !ok.ok()) return std::move(ok).failure();
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    std::string m_source;
    SourceFacts m_facts;
};

class PulseAudioHost final : public AudioHost {
public:
    // Goes from the default sink to its monitor and then to the monitor's facts. A missing name on
    // the way gives null, as does having no server.
    std::unique_ptr<AudioDevice> default_output_device() override {
        auto c = connection();
        if (!c) return nullptr;
        auto names = server_names(*c);
        if (!names.ok || names.default_sink.empty()) return nullptr;
        std::string monitor = monitor_of_sink(*c, names.default_sink);
        if (monitor.empty()) return nullptr;
        return std::make_unique<PulseDevice>(c, monitor, source_facts(*c, monitor));
    }

    std::unique_ptr<AudioDevice> default_input_device() override {
        auto c = connection();
        if (!c) return nullptr;
        auto names = server_names(*c);
        if (!names.ok || names.default_source.empty()) return nullptr;
        SourceFacts facts = source_facts(*c, names.default_source);
        // With no microphone the server names a sink's monitor as the default source; that is
        // the system sound again, not a microphone.
        if (facts.found && facts.is_monitor) return nullptr;
        return std::make_unique<PulseDevice>(c, names.default_source, std::move(facts));
    }

private:
    // The devices of one recording share a connection; it closes when their streams are gone.
    std::shared_ptr<PulseConnection> connection() {
        // Held while connecting too, so two callers at once end up sharing one connection; the
        // second may wait for the first one's timeout.
        std::lock_guard lock(m_mutex);
        // A connection that has lost its server is replaced here. Streams still holding the old
        // one keep it until they go.
        if (auto c = m_connection.lock(); c && c->usable()) return c;
        auto c = PulseConnection::connect();
        m_connection = c;
        return c;
    }

    std::mutex m_mutex;
    // Weak, so that the host alone does not keep a connection and its thread running between
    // recordings.
    std::weak_ptr<PulseConnection> m_connection;
};

}  // namespace

// Making the host neither loads the library nor contacts a server; that waits for the first
// request for a device.
std::shared_ptr<AudioHost> make_pulse_audio_host() { return std::make_shared<PulseAudioHost>(); }

}  // namespace quillary

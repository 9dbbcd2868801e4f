/*
 * Pins the exact output of the audio path from recorded floats to text: resampling to 16 kHz,
 * mixing the system and microphone tracks, encoding as WAV, and base64. Each step is tested by
 * itself on small synthetic inputs, apart from the empty WAV, which also goes through the base64
 * encoder. Most comparisons are exact, even on floats, so a change in rounding or in the order of
 * arithmetic can fail a test. The helpers build a repeating input signal and read numbers back out
 * of the encoded bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "capture/mix.h"
#include "capture/resample.h"
#include "capture/sample_buffer.h"
#include "capture/wav.h"
#include "core/base64.h"

using namespace quillary;

namespace {

// Neighbouring samples differ, so a read that is off by one shows up. The values repeat every 1000
// samples, so a shift by a multiple of 1000 would not.
std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 1000) / 1000.0f;
    return v;
}

// `i` counts samples, not bytes. The copy avoids a misaligned read but keeps the machine's byte
// order, so it matches WAV's little-endian data on little-endian hosts. Nothing checks bounds:
// assert the size first.
int16_t sample_at(const std::vector<uint8_t>& wav, size_t i) {
    int16_t v;
    std::memcpy(&v, wav.data() + kWavHeaderSize + 2 * i, 2);
    return v;
}

uint32_t u32_at(const std::vector<uint8_t>& wav, size_t offset) {
    uint32_t v;
    std::memcpy(&v, wav.data() + offset, 4);
    return v;
}

}  // namespace

TEST(Resample, Vectors) {
    struct Case {
        const char* name;
        std::vector<float> input;
        uint32_t rate;
        std::vector<float> expected;
    };
    // At 8 kHz each output advances 0.5 input samples: output 3 lies at 1.5, halfway between 1.0
    // and 0.5, giving 0.75. Output 5 lies at 2.5, past the last sample, so 0.5 repeats. Two
    // samples at 48 kHz make 2/3 of an output, which rounds down to none.
    const Case cases[] = {
        {"empty", {}, 48000, {}},
        {"rate 0", {0.1f, 0.2f}, 0, {}},
        {"16 kHz is a copy", {0.1f, -0.2f, 0.3f}, 16000, {0.1f, -0.2f, 0.3f}},
        {"8 kHz, both reads clamp at the end", {0.0f, 1.0f, 0.5f}, 8000, {0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f}},
        {"one sample at 8 kHz", {0.7f}, 8000, {0.7f, 0.7f}},
        {"too short for one output", {0.1f, 0.2f}, 48000, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resample_to_16k(c.input, c.rate), c.expected) << c.name;
    }
}

TEST(Resample, CommonRates) {
    const auto in = ramp(48000);
    const auto out48 = resample_to_16k(in, 48000);
    ASSERT_EQ(out48.size(), 16000u);
    // The step is exactly 3, so no output falls between two inputs and exact equality holds.
    for (size_t i = 0; i < out48.size(); ++i) ASSERT_EQ(out48[i], in[3 * i]) << i;

    std::vector<float> in44(44100);
    // Each sample holds its own index, so an interpolated output reads directly as its position in
    // the input.
    for (size_t i = 0; i < in44.size(); ++i) in44[i] = static_cast<float>(i);
    const auto out44 = resample_to_16k(in44, 44100);
    ASSERT_EQ(out44.size(), 16000u);
    // Output 1 lies at 44100 / 16000 = 2.75625 input samples.
    EXPECT_FLOAT_EQ(out44[1], 2.75625f);
    EXPECT_EQ(out44[0], 0.0f);
}

// Beyond 2^24 outputs (17.5 minutes) a single-precision position can no longer tell
// neighbouring outputs apart; stepping in integers keeps every output where it belongs.
TEST(Resample, LongRecordingsKeepTheirDetail) {
    const size_t n = (size_t{1} << 23) + 64;  // 8 kHz in, so 2^24 + 128 outputs
    const auto in = ramp(n);
    const auto out = resample_to_16k(in, 8000);
    ASSERT_EQ(out.size(), 2 * n);
    // Stops two short of the end because the last pair has no `in[k + 1]` to blend with.
    for (size_t i = (size_t{1} << 24); i < out.size() - 2; ++i) {
        const size_t k = i / 2;
        // Even outputs land on an input sample and odd ones halfway to the next. The comparison is
        // exact, so rewriting this as a plain average could round differently and fail.
        const float expected = i % 2 == 0 ? in[k] : (in[k + 1] - in[k]) * 0.5f + in[k];
        ASSERT_EQ(out[i], expected) << i;
    }
}

TEST(Mix, MicrophoneIsMutedAroundSystemSound) {
    constexpr size_t F = kMixFrame;
    struct Case {
        const char* name;
        std::vector<float> system;
        std::vector<float> mic;
        // Expected value of the first sample of each frame.
        std::vector<float> frame_start;
    };
    auto frames_of = [](size_t count, float value) { return std::vector<float>(count * F, value); };
    std::vector<Case> cases;
    {
        // One active system frame at 20 mutes frames 15 through 35.
        auto system = frames_of(40, 0.0f);
        std::fill(system.begin() + 20 * F, system.begin() + 21 * F, 0.5f);
        std::vector<float> expect(40, 0.25f);
        for (size_t f = 15; f <= 35; ++f) expect[f] = 0.0f;
        // Set after the loop, since the muted range covers the active frame too. There the system
        // is heard alone: 0.5, not 0.75.
        expect[20] = 0.5f;
        cases.push_back({"active frame 20", system, frames_of(40, 0.25f), expect});
    }
    {
        // The system track ends after frame 0: frames past its end are silent, but the 15 after an
        // active frame stay muted.
        std::vector<float> expect(40, 0.25f);
        for (size_t f = 1; f <= 15; ++f) expect[f] = 0.0f;
        expect[0] = 0.5f;
        cases.push_back({"short system track", frames_of(1, 0.5f), frames_of(40, 0.25f), expect});
    }
    {
        // Mixing goes in blocks of 100 frames: system sound early in a block mutes the end of
        // the block before it, and a block's last frames look into the next.
        auto system = frames_of(230, 0.0f);
        // Muting reaches 5 frames back and 15 ahead. Frame 102 therefore mutes from 97, in the
        // block before its own, and frame 200, the first of its block, mutes from 195.
        for (size_t active : {102, 200})
            std::fill(system.begin() + active * F, system.begin() + (active + 1) * F, 0.5f);
        std::vector<float> expect(230, 0.25f);
        for (size_t f = 97; f <= 117; ++f) expect[f] = 0.0f;
        for (size_t f = 195; f <= 215; ++f) expect[f] = 0.0f;
        expect[102] = expect[200] = 0.5f;
        cases.push_back({"active frames at block edges", system, frames_of(230, 0.25f), expect});
    }
    // A frame of one sample at exactly 0.01 RMS is not active; just above it is.
    cases.push_back({"rms 0.01 is silent", {0.01f}, frames_of(2, 0.25f), {0.01f + 0.25f, 0.25f}});
    // The level has to be taken over the one sample present; averaged over a whole frame, 0.0101
    // would fall below the threshold. Frame 1 is 0 because it follows an active frame.
    cases.push_back({"rms above 0.01 is audible", {0.0101f}, frames_of(2, 0.25f), {0.0101f, 0.0f}});
    cases.push_back({"no system track", {}, {0.5f, 1.5f}, {0.5f}});

    for (const auto& c : cases) {
        const auto mix = mix_system_and_mic(c.system, c.mic);
        // Fatal on a mismatch, so the indexing below cannot run past a mix that came out too
        // short.
        ASSERT_EQ(mix.size(), std::max(c.system.size(), c.mic.size())) << c.name;
        for (size_t f = 0; f < c.frame_start.size(); ++f)
            EXPECT_EQ(mix[f * F], c.frame_start[f]) << c.name << " frame " << f;
    }
}

TEST(Mix, SumsAreClamped) {
    // Kept below the 0.01 activity level so the microphone is not muted: 0.005 + 0.999 = 1.004
    // then has to clamp to 1.
    const std::vector<float> system(640, 0.005f);
    std::vector<float> quiet_neg(640, -0.005f);
    std::vector<float> mic(640, 0.999f);
    std::vector<float> mic_neg(640, -0.999f);
    EXPECT_EQ(mix_system_and_mic(system, mic)[0], 1.0f);
    EXPECT_EQ(mix_system_and_mic(quiet_neg, mic_neg)[0], -1.0f);
    const auto only_mic = mix_system_and_mic({}, std::vector<float>{2.0f, -3.0f, 0.5f});
    EXPECT_EQ(only_mic, (std::vector<float>{1.0f, -1.0f, 0.5f}));
    EXPECT_TRUE(mix_system_and_mic({}, {}).empty());
}

TEST(Wav, SamplesAndHeader) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, nan, 0.0f, 1.0f / 32767.0f};
    // Scaling is by 32767 and cuts toward zero: 0.5 gives 16383.5, stored as 16383, and -1 gives
    // -32767, not -32768. Values outside the range clamp first, and NaN becomes silence.
    const std::vector<int16_t> expected = {32767, -32767, 16383, -16383, 32767, -32767, 0, 0, 1};
    auto wav = encode_wav(in);
    ASSERT_TRUE(wav.ok());
    ASSERT_EQ(wav->size(), kWavHeaderSize + 2 * in.size());
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(sample_at(*wav, i), expected[i]) << i;
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus 18 bytes for nine samples,
    // makes 54.
    EXPECT_EQ(u32_at(*wav, 4), 36 + 2 * in.size());
    EXPECT_EQ(u32_at(*wav, 40), 2 * in.size());
}

TEST(Wav, EmptyInputIsTheHeaderAlone) {
    auto wav = encode_wav({});
    ASSERT_TRUE(wav.ok());
    const uint8_t expected[44] = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                  ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x80, 0x3e, 0,   0,   0x00, 0x7d,
                                  0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    ASSERT_EQ(wav->size(), 44u);
    EXPECT_EQ(std::memcmp(wav->data(), expected, 44), 0);
    const auto text = encode_base64(*wav);
    // 44 bytes are 14 groups of three and 2 left over: 15 groups of four characters, the last
    // padded with one `=`.
    EXPECT_EQ(text.size(), 60u);
    EXPECT_EQ(text.back(), '=');
}

TEST(Base64, StandardVectorsRoundTrip) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(encode_base64(std::string_view(plain)), coded);
        auto back = decode_base64(coded);
        ASSERT_TRUE(back.ok()) << coded;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
}

TEST(Base64, RefusesWhatIsNotStandard) {
    // Covers missing, excess and leading padding, a character outside the alphabet, and
    // whitespace. `Zg==Zg==` has a valid length, so only the padding in its middle gives it away.
    for (const char* bad : {"Zg=", "Zg", "Z===", "=AAA", "Zm9v!A==", "Zg==Zg==", "Zm 9v", "Zm9v\n"}) {
        EXPECT_FALSE(decode_base64(bad).ok()) << bad;
    }
}

TEST(Resample, FromTrackBlocksMatchesContiguousInput) {
    // Three full blocks and a partial one, so interpolation has to read across block edges as well
    // as clamp inside an unfilled block.
    const auto in = ramp(3 * Track::kBlockSamples + 123);
    Track track;
    track.append(in);
    for (uint32_t rate : {8000u, 16000u, 22050u, 44100u, 48000u, 96000u, 0u})
        EXPECT_EQ(resample_to_16k(track, rate), resample_to_16k(in, rate)) << rate;
    EXPECT_TRUE(resample_to_16k(Track(), 48000).empty());
}

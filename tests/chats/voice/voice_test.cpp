// Voice files decoded to WAV. The files are made here by the codecs' own
// encoders (Skype's SILK SDK encoder, opencore's AMR-NB encoder) from a
// speech-like signal, written in the layouts WeChat and QQ use; the decoded
// sound must last as long as the input, be loud, and follow the input's
// waveform. Damaged files fail with a reason.

#include "chats/voice/voice.h"

#include "SKP_Silk_SDK_API.h"
#include <opencore-amrnb/interf_enc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace quarnel::voice {
namespace {

using Samples = std::vector<std::int16_t>;

// A voiced, vowel-like signal: a glottal pulse train whose pitch glides
// between 110 and 190 Hz, through two formant resonators, spoken in
// syllables of 200 ms with short pauses, as speech codecs expect.
Samples Speechlike(int rate, double seconds)
{
    const auto n = static_cast<std::size_t>(rate * seconds);
    std::vector<double> wave(n);
    double phase = 0, y1[2] = {0, 0}, y2[2] = {0, 0};
    const double formants[2] = {700, 1200};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 150 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += pitch / rate;
        double x = 0;
        if (phase >= 1) {
            phase -= 1;
            x = 1;
        }
        double v = 0;
        for (int f = 0; f < 2; ++f) {
            const double r = 0.97, w = 2 * std::numbers::pi * formants[f] / rate;
            const double y = x + 2 * r * std::cos(w) * y1[f] - r * r * y2[f];
            y2[f] = y1[f];
            y1[f] = y;
            v += y;
        }
        const double syllable = std::fmod(t, 0.25);
        const double envelope = syllable < 0.2 ? std::sin(std::numbers::pi * syllable / 0.2) : 0;
        wave[i] = v * envelope;
    }
    // Loud, as a voice message is: peaks at a third of full scale.
    double peak = 0;
    for (const double v : wave)
        peak = std::max(peak, std::abs(v));
    Samples out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(wave[i] / peak * 11000));
    return out;
}

void PutLength(std::string& file, int length)
{
    file.push_back(static_cast<char>(length & 0xFF));
    file.push_back(static_cast<char>((length >> 8) & 0xFF));
}

// As the SDK's encoder writes a file: WeChat's and QQ's layout puts 0x02
// before the magic and stops after the last packet; the SDK's own ends with
// a length of -1.
std::string SilkFile(const Samples& pcm, bool tencent, int packetMs = 20)
{
    SKP_int32 size = 0;
    SKP_Silk_SDK_Get_Encoder_Size(&size);
    auto state = std::make_unique<std::uint64_t[]>((static_cast<std::size_t>(size) + 7) / 8);
    SKP_SILK_SDK_EncControlStruct status{};
    EXPECT_EQ(SKP_Silk_SDK_InitEncoder(state.get(), &status), 0);
    SKP_SILK_SDK_EncControlStruct control{};
    control.API_sampleRate = 24000;
    control.maxInternalSampleRate = 24000;
    control.packetSize = 24 * packetMs;
    control.bitRate = 25000;
    control.complexity = 2;

    std::string file = tencent ? "\x02#!SILK_V3" : "#!SILK_V3";
    // The encoder takes 20 ms at a time and hands out a packet when it has
    // a whole one.
    for (std::size_t at = 0; at + 480 <= pcm.size(); at += 480) {
        SKP_uint8 payload[1250];
        SKP_int16 bytes = sizeof payload;
        EXPECT_EQ(SKP_Silk_SDK_Encode(state.get(), &control, pcm.data() + at, 480, payload, &bytes), 0);
        if (bytes == 0)
            continue;
        PutLength(file, bytes);
        file.append(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(bytes));
    }
    if (!tencent)
        PutLength(file, 0xFFFF);
    return file;
}

std::string AmrFile(const Samples& pcm)
{
    const std::unique_ptr<void, void (*)(void*)> state(Encoder_Interface_init(0), Encoder_Interface_exit);
    std::string file = "#!AMR\n";
    for (std::size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        unsigned char frame[64];
        const int bytes = Encoder_Interface_Encode(state.get(), MR122, pcm.data() + at, frame, 0);
        EXPECT_GT(bytes, 0);
        file.append(reinterpret_cast<const char*>(frame), static_cast<std::size_t>(bytes));
    }
    return file;
}

double Rms(const Samples& s)
{
    double sum = 0;
    for (const auto v : s)
        sum += static_cast<double>(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// The best normalised correlation of `out` with `in` over the codecs'
// delays (up to 40 ms).
double Correlation(const Samples& in, const Samples& out, int rate)
{
    double best = 0;
    for (int lag = 0; lag <= rate / 25; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < out.size() && i < in.size(); ++i) {
            const double x = in[i], y = out[i + static_cast<std::size_t>(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

void ExpectSoundsLike(const Samples& in, const Pcm& out, int rate)
{
    EXPECT_EQ(out.sampleRate, rate);
    const double seconds = static_cast<double>(in.size()) / rate;
    EXPECT_NEAR(out.Seconds(), seconds, seconds * 0.03);
    EXPECT_GT(Rms(out.samples), Rms(in) * 0.5);
    EXPECT_GT(Correlation(in, out.samples, rate), 0.6);
}

TEST(Voice, SilkInEitherLayoutDecodesToTheSpeech)
{
    const Samples speech = Speechlike(24000, 2.5);
    const struct {
        const char* what;
        bool tencent;
        int packetMs;
    } cases[] = {
        {"0x02 before the magic", true, 20},
        {"plain magic, ended by -1", false, 20},
        {"five frames a packet", true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pcm = DecodeVoice(SilkFile(speech, c.tencent, c.packetMs));
        ASSERT_TRUE(pcm.ok()) << pcm.failure().message.In(Language::English);
        EXPECT_EQ(pcm->codec, Codec::Silk);
        ExpectSoundsLike(speech, *pcm, 24000);
    }
}

// A file from another encoder (data/README.md says how it was made).
TEST(Voice, SilkFromAnotherEncoderDecodes)
{
    std::ifstream in(QUARNEL_VOICE_DATA "/speech-silk-wasm.silk", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.substr(0, 10), "\x02#!SILK_V3");
    const auto pcm = DecodeVoice(file);
    ASSERT_TRUE(pcm.ok()) << pcm.failure().message.In(Language::English);
    EXPECT_NEAR(pcm->Seconds(), 1.84, 1.84 * 0.03);
    EXPECT_GT(Rms(pcm->samples), 1000);
}

TEST(Voice, AmrDecodesToTheSpeech)
{
    const Samples speech = Speechlike(8000, 2.5);
    const auto pcm = DecodeVoice(AmrFile(speech));
    ASSERT_TRUE(pcm.ok()) << pcm.failure().message.In(Language::English);
    EXPECT_EQ(pcm->codec, Codec::Amr);
    ExpectSoundsLike(speech, *pcm, 8000);
}

std::uint32_t Little(const std::string& bytes, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(Voice, WavHoldsTheDecodedSamples)
{
    const std::string file = AmrFile(Speechlike(8000, 0.5));
    const auto pcm = DecodeVoice(file);
    const auto wav = VoiceToWav(file);
    ASSERT_TRUE(pcm.ok() && wav.ok());
    const std::size_t data = pcm->samples.size() * 2;
    ASSERT_EQ(wav->size(), 44 + data);
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    EXPECT_EQ(Little(*wav, 4, 4), 36 + data);
    EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Little(*wav, 20, 2), 1u);    // PCM
    EXPECT_EQ(Little(*wav, 22, 2), 1u);    // mono
    EXPECT_EQ(Little(*wav, 24, 4), 8000u); // rate
    EXPECT_EQ(Little(*wav, 28, 4), 16000u);
    EXPECT_EQ(Little(*wav, 34, 2), 16u);
    EXPECT_EQ(wav->substr(36, 4), "data");
    EXPECT_EQ(Little(*wav, 40, 4), data);
    for (const std::size_t i : {std::size_t{0}, pcm->samples.size() / 2, pcm->samples.size() - 1})
        EXPECT_EQ(static_cast<std::int16_t>(Little(*wav, 44 + 2 * i, 2)), pcm->samples[i]) << i;
}

std::string Random(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(random() & 0xFF);
    return s;
}

TEST(Voice, DamagedFilesFailWithTheirReason)
{
    const std::string silk = SilkFile(Speechlike(24000, 0.5), true);
    const std::string amr = AmrFile(Speechlike(8000, 0.5));
    // A packet too long for the decoder, all its bytes present.
    std::string oversized = "#!SILK_V3";
    PutLength(oversized, 2000);
    oversized += Random(2000, 3);
    // Lost packets decode as concealment, 20 ms each: more than the longest
    // voice allowed of them, in two bytes each.
    std::string endlessSilk = "\x02#!SILK_V3";
    endlessSilk.append(2 * (kMaxMinutes * 60 * 50 + 1), '\0');
    // AMR frames with no data, one byte each.
    const std::string endlessAmr = "#!AMR\n" + std::string(kMaxMinutes * 60 * 50 + 1, '\x7C');
    const std::string unknown = Text(Language::English, Msg::VoiceUnknownFormat);
    const struct {
        const char* what;
        std::string file;
        std::string reason;
    } cases[] = {
        {"empty", "", unknown},
        {"random bytes", Random(3000, 1), unknown},
        {"a text file", "#!SILK is not this", unknown},
        {"SILK header only", "\x02#!SILK_V3", Text(Language::English, Msg::VoiceNoAudio, {"SILK"})},
        {"plain SILK header and end", std::string("#!SILK_V3\xFF\xFF", 11),
         Text(Language::English, Msg::VoiceNoAudio, {"SILK"})},
        {"SILK of lost packets only", "\x02#!SILK_V3" + std::string(64, '\0'),
         Text(Language::English, Msg::VoiceNoAudio, {"SILK"})},
        {"AMR header only", "#!AMR\n", Text(Language::English, Msg::VoiceNoAudio, {"AMR-NB"})},
        {"SILK cut in its last payload", silk.substr(0, silk.size() - 3),
         Text(Language::English, Msg::VoiceCutShort, {"SILK", "25"})},
        {"SILK cut in a length", silk.substr(0, 11),
         Text(Language::English, Msg::VoiceCutShort, {"SILK", "1"})},
        {"SILK packet too long", oversized, Text(Language::English, Msg::VoiceBadFrame, {"SILK", "1", "-11"})},
        {"AMR cut in its last frame", amr.substr(0, amr.size() - 5),
         Text(Language::English, Msg::VoiceCutShort, {"AMR-NB", "25"})},
        {"AMR reserved frame type", "#!AMR\n" + amr.substr(6, 32) + "\x64",
         Text(Language::English, Msg::VoiceBadFrame, {"AMR-NB", "2", "12"})},
        {"SILK longer than allowed", endlessSilk, Text(Language::English, Msg::VoiceTooLong, {"30"})},
        {"AMR longer than allowed", endlessAmr, Text(Language::English, Msg::VoiceTooLong, {"30"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pcm = DecodeVoice(c.file);
        ASSERT_FALSE(pcm.ok());
        EXPECT_EQ(pcm.failure().message.In(Language::English), c.reason);
        const auto wav = VoiceToWav(c.file);
        ASSERT_FALSE(wav.ok());
        EXPECT_EQ(wav.failure().message.In(Language::English), c.reason);
    }
}

TEST(Voice, ReasonIsWordedInEitherLanguage)
{
    const auto pcm = DecodeVoice("#!AMR\n");
    ASSERT_FALSE(pcm.ok());
    EXPECT_EQ(pcm.failure().message.In(Language::Chinese), "AMR-NB 文件只有文件头，没有声音");
    EXPECT_EQ(pcm.failure().message.In(Language::English), "the AMR-NB file holds a header and no sound");
}

// Random packets behind a good header: whatever the decoder makes of them,
// it reads only their bytes (the sanitizer builds check) and answers.
TEST(Voice, RandomPacketsAreDecodedOrRefusedSafely)
{
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::string file = "\x02#!SILK_V3";
        std::mt19937 random(seed);
        for (int p = 0; p < 30; ++p) {
            const int length = static_cast<int>(random() % 120) + 1;
            PutLength(file, length);
            file += Random(static_cast<std::size_t>(length), seed * 100 + static_cast<unsigned>(p));
        }
        const auto pcm = DecodeVoice(file);
        if (pcm.ok())
            EXPECT_LE(pcm->samples.size(), 30u * 5 * 480) << seed;
        else
            EXPECT_NE(pcm.failure().message.In(Language::English).find("SILK"), std::string::npos) << seed;
    }
}

} // namespace
} // namespace quarnel::voice

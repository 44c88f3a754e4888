// Beside an independent program: sox writes an AMR-NB file, and our decoding
// of it must be sox's own, sample for sample; the WAV we write must read back
// in sox as the same samples.

#include "chats/voice/voice.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace quarnel::voice {
namespace {

std::vector<std::int16_t> Raw(const std::string& bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

TEST(VoiceBesideSox, AmrThatSoxWroteDecodesAsSoxDecodesIt)
{
    test::TempDir dir("voice-sox");
    // A second and a half of a gliding tone with a syllable rhythm.
    Pcm tone;
    tone.sampleRate = 8000;
    for (int i = 0; i < 12000; ++i) {
        const double t = i / 8000.0;
        const double envelope = std::fmod(t, 0.3) < 0.25 ? 1 : 0;
        tone.samples.push_back(static_cast<std::int16_t>(
            9000 * envelope * std::sin(2 * std::numbers::pi * (300 + 200 * t) * t)));
    }
    test::WriteFile(dir / "in.wav", WavBytes(tone));
    std::string output;
    ASSERT_EQ(test::Run({"sox", dir / "in.wav", "-t", "amr-nb", dir / "sox.amr"}, &output), 0) << output;
    ASSERT_EQ(test::Run({"sox", "-t", "amr-nb", dir / "sox.amr", "-t", "raw", "-e", "signed", "-b", "16",
                         "-L", dir / "sox.raw"},
                        &output),
              0)
        << output;
    const std::vector<std::int16_t> bySox = Raw(test::ReadFile(dir / "sox.raw"));

    const std::string file = test::ReadFile(dir / "sox.amr");
    const auto pcm = DecodeVoice(file);
    ASSERT_TRUE(pcm.ok()) << pcm.failure().message.In(Language::English);
    ASSERT_EQ(pcm->samples.size(), 12000u);
    EXPECT_EQ(pcm->samples, bySox);

    const auto wav = VoiceToWav(file);
    ASSERT_TRUE(wav.ok());
    test::WriteFile(dir / "ours.wav", *wav);
    ASSERT_EQ(test::Run({"soxi", "-r", dir / "ours.wav"}, &output), 0) << output;
    EXPECT_EQ(output, "8000\n");
    ASSERT_EQ(test::Run({"sox", dir / "ours.wav", "-t", "raw", "-e", "signed", "-b", "16", "-L",
                         dir / "back.raw"},
                        &output),
              0)
        << output;
    EXPECT_EQ(Raw(test::ReadFile(dir / "back.raw")), pcm->samples);
}

} // namespace
} // namespace quarnel::voice

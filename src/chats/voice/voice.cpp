#include "chats/voice/voice.h"

#include "chats/voice/codecs.h"

#include <cstdint>

namespace quarnel::voice {
namespace detail {

Failure TooLong()
{
    return Failure::Failed({Msg::VoiceTooLong, {std::to_string(kMaxMinutes)}});
}

} // namespace detail

namespace {

constexpr std::string_view kSilk = "#!SILK_V3";
constexpr std::string_view kAmr = "#!AMR\n";

void PutLittle(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

Result<Pcm> DecodeVoice(std::string_view file)
{
    // WeChat and QQ write a 0x02 byte before the SILK magic.
    std::string_view silk = file;
    if (!silk.empty() && silk.front() == '\x02')
        silk.remove_prefix(1);
    if (silk.starts_with(kSilk))
        return detail::DecodeSilk(silk.substr(kSilk.size()));
    if (file.starts_with(kAmr))
        return detail::DecodeAmr(file.substr(kAmr.size()));
    return Failure::Unsupported(Msg::VoiceUnknownFormat);
}

std::string WavBytes(const Pcm& pcm)
{
    const auto data = static_cast<std::uint32_t>(pcm.samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(pcm.sampleRate);
    std::string out;
    out.reserve(44 + data);
    out += "RIFF";
    PutLittle(out, 36 + data, 4);
    out += "WAVEfmt ";
    PutLittle(out, 16, 4); // size of the format block
    PutLittle(out, 1, 2);  // PCM
    PutLittle(out, 1, 2);  // mono
    PutLittle(out, rate, 4);
    PutLittle(out, rate * 2, 4); // bytes a second
    PutLittle(out, 2, 2);        // bytes a frame
    PutLittle(out, 16, 2);       // bits a sample
    out += "data";
    PutLittle(out, data, 4);
    for (const std::int16_t sample : pcm.samples)
        PutLittle(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

Result<std::string> VoiceToWav(std::string_view file)
{
    auto pcm = DecodeVoice(file);
    if (!pcm)
        return pcm.failure();
    return WavBytes(*pcm);
}

} // namespace quarnel::voice

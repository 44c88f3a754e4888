#include "chats/export/media.h"

#include "chats/export/output.h"
#include "chats/export/text.h"
#include "chats/paths.h"
#include "chats/voice/voice.h"
#include "platform/file_io.h"

namespace quarnel::chats {
namespace {

// A 30-minute voice at SILK's highest rate is under 10 MB; a larger file is
// no voice message.
constexpr std::size_t kMaxVoiceBytes = 16u << 20;

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

VoiceClip WriteVoiceClip(const std::string& tree, const std::string& folder, const std::string& voiceFile,
                         Language language)
{
    VoiceClip clip;
    std::string bytes;
    int error = 0;
    if (!platform::ReadWholeFile(voiceFile, kMaxVoiceBytes, bytes, &error)) {
        clip.why = error == platform::NotTakenWholeError()
                       ? UserMessage(Msg::VoiceTooLong, {std::to_string(voice::kMaxMinutes)})
                       : UserMessage::SystemError(error);
        return clip;
    }
    auto wav = voice::VoiceToWav(bytes);
    if (!wav) {
        clip.why = wav.failure().message;
        return clip;
    }
    // "msg_<id>.amr" becomes "msg_<id>.wav"; the name is the backup's, so it
    // is cleaned as a conversation's id is.
    std::string name = BaseName(voiceFile);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    const std::string path = JoinPath(JoinPath(folder, kVoiceFolder), SafeFileName(name) + ".wav");
    ExportFile file(tree, path, language);
    file.Append(*wav);
    clip.written = file.Commit();
    clip.wav = path;
    return clip;
}

} // namespace quarnel::chats

#pragma once
// A message's media as the pages show it. Voice files (SILK v3, AMR-NB) are
// decoded at export time into WAV files of the export's own, which a page's
// <audio> element plays with no script; the backup's own file stays as it
// is and keeps its link.

#include "report/messages.h"
#include "report/result.h"

#include <string>

namespace quarnel::chats {

// Where the export keeps its WAV files, below its folder.
inline constexpr char kVoiceFolder[] = "voice";

struct VoiceClip {
    std::string wav; // the WAV file written (a disk path); empty when the voice did not decode
    UserMessage why; // why it did not, when it did not
    WrittenFile written;
};

// Decodes `voiceFile` into `folder`/voice/<its name>.wav below `tree`. A
// file that cannot be read or decoded gives its reason in `why`; a WAV that
// cannot be written throws quarnel::Error, as every file of the export does.
VoiceClip WriteVoiceClip(const std::string& tree, const std::string& folder, const std::string& voiceFile,
                         Language language);

} // namespace quarnel::chats

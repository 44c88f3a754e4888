#include "archive/plans.h"

#include "base/names.h"

namespace quarnel {
namespace {

const char* const kWantedNames[] = {"EnMicroMsg.db", "CompatibleInfo.cfg", "systemInfo.cfg"};

// Beside the databases, what the chats stage needs to find their key: the
// preferences that hold the uin or a device id, and KeyInfo.bin. The Android
// backup stream names the app's folders "sp" and "f".
const char* const kKeyPreferences[] = {"system_config_prefs.xml", "com.tencent.mm_preferences.xml",
                                       "auth_info_key_prefs.xml", "DENGTA_META.xml"};

// The media that the exported pages link, in their folders below an account
// folder (32 hex digits): pictures with their "th_" thumbnails, voice, video
// with its thumbnail, stickers and the faces of contacts. They are placed as their account's database is, so the
// pages find them beside it, wherever the phone kept them.
const char* const kMediaFolders[] = {"image2\\", "voice2\\", "video\\", "emoji\\", "avatar\\"};

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for "...<marker><32 hex>\<media folder>\...", at any of the marker's places.
bool IsMediaItem(const std::string& itemPath, const std::string& marker)
{
    constexpr std::size_t kAccountLength = 32;
    for (std::size_t at = itemPath.find(marker); at != std::string::npos; at = itemPath.find(marker, at + 1)) {
        const std::size_t account = at + marker.size();
        if (itemPath.size() <= account + kAccountLength || itemPath[account + kAccountLength] != '\\')
            continue;
        bool hex = true;
        for (std::size_t i = account; i < account + kAccountLength; ++i)
            hex = hex && IsHexDigit(itemPath[i]);
        if (!hex)
            continue;
        const std::size_t media = account + kAccountLength + 1;
        for (const char* folder : kMediaFolders)
            if (itemPath.compare(media, std::char_traits<char>::length(folder), folder) == 0)
                return true;
    }
    return false;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Xiaomi road: "shared_prefs\" and "files\" under the root, named for what
// they hold; OPPO road: the item's whole folder part, as for the databases.
std::optional<OutputTarget> PlaceKeyFile(const std::string& itemPath, bool xiaomiRoad)
{
    const ItemPathParts parts = SplitItemPath(itemPath);
    if (!ContainsText(parts.folder, "com.tencent.mm\\"))
        return std::nullopt;
    bool preference = false;
    for (const char* name : kKeyPreferences)
        preference = preference || parts.name == name;
    preference = preference &&
                 (EndsWith(parts.folder, "\\sp\\") || EndsWith(parts.folder, "\\shared_prefs\\"));
    const bool keyInfo = parts.name == "KeyInfo.bin" &&
                         (EndsWith(parts.folder, "\\f\\") || EndsWith(parts.folder, "\\files\\"));
    if (!preference && !keyInfo)
        return std::nullopt;
    if (xiaomiRoad)
        return CheckOutputPath(preference ? "shared_prefs" : "files", parts.name);
    return CheckOutputPath(parts.folder, parts.name);
}

// `cutAtMarker`: keep the folders from the character after the marker's first
// one (with "\MicroMsg\", from "MicroMsg\" down); otherwise the whole folder part.
std::optional<OutputTarget> PlaceWeChatItem(const std::string& itemPath, const std::string& marker,
                                            bool cutAtMarker)
{
    if (!ContainsText(itemPath, marker))
        return PlaceKeyFile(itemPath, cutAtMarker);
    bool wanted = IsMediaItem(itemPath, marker);
    for (const char* name : kWantedNames)
        wanted = wanted || ContainsText(itemPath, name);
    if (!wanted)
        return PlaceKeyFile(itemPath, cutAtMarker);
    ItemPathParts parts = SplitItemPath(itemPath);
    if (cutAtMarker) {
        // A marker that does not end in '\' may sit in the file name: then no
        // folder is left.
        const std::size_t at = itemPath.find(marker);
        parts.folder = at < parts.folder.size() ? parts.folder.substr(at + 1) : std::string();
    }
    return CheckOutputPath(parts.folder, parts.name);
}

} // namespace

ExtractionPlan WeChatPlan(const std::string& marker, bool xiaomiRoad)
{
    return {names::kWeChatFolder, [marker, xiaomiRoad](const std::string& itemPath) {
                return PlaceWeChatItem(itemPath, marker, xiaomiRoad);
            }};
}

} // namespace quarnel

// A QQ voice message's file among what the extraction wrote, found by the
// path the message recorded on the phone.

#include "chats/qq/media_files.h"

#include <gtest/gtest.h>

using namespace quarnel::chats::qq;

namespace {

const std::string kRecorded = "/storage/emulated/0/Tencent/MobileQQ/1061234567/ptt/x.amr";

TEST(QqMediaFiles, TheFileWithTheLongestCommonTailAnswersAlone)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string recorded;
        std::string found;
    };
    const Case cases[] = {
        {"by name alone", {"/q/files/kc", "/q/files/x.amr"}, kRecorded, "/q/files/x.amr"},
        {"the deeper fit wins",
         {"/q/files/x.amr", "/q/shared/1061234567/ptt/x.amr"},
         kRecorded,
         "/q/shared/1061234567/ptt/x.amr"},
        {"Windows separators", {"C:\\q\\ptt\\x.amr", "C:\\q\\f\\x.amr"}, kRecorded, "C:\\q\\ptt\\x.amr"},
        {"a tie is no answer", {"/q/a/x.amr", "/q/b/x.amr"}, kRecorded, ""},
        {"another account's folder is no closer",
         {"/q/1069999999/ptt/x.amr", "/q/1068888888/ptt/x.amr"},
         kRecorded,
         ""},
        {"no such name", {"/q/files/y.amr", "/q/x.amr.bak"}, kRecorded, ""},
        {"a name's case matters", {"/q/files/X.AMR"}, kRecorded, ""},
        {"no path recorded", {"/q/files/x.amr"}, "", ""},
        {"a path ending in a separator names no file", {"/q/files/x.amr", "/q/ptt"}, "/sdcard/ptt/", ""},
        {"dots name no file", {"/q/.."}, "/sdcard/..", ""},
    };
    for (const Case& c : cases) {
        const MediaFiles media(c.files);
        EXPECT_EQ(media.FindVoice(c.recorded), c.found) << c.what;
        EXPECT_EQ(media.VoicesFound(), c.found.empty() ? 0u : 1u) << c.what;
        EXPECT_EQ(media.VoicesMissing(), c.found.empty() ? 1u : 0u) << c.what;
    }
}

TEST(QqMediaFiles, EachRecordedFileCountsOnce)
{
    const MediaFiles media({"/q/ptt/x.amr"});
    for (int read = 0; read < 2; ++read) {
        EXPECT_FALSE(media.FindVoice(kRecorded).empty());
        EXPECT_TRUE(media.FindVoice("/sdcard/ptt/gone.amr").empty());
        EXPECT_TRUE(media.FindVoice("/sdcard/ptt/lost.slk").empty());
    }
    EXPECT_EQ(media.VoicesFound(), 1u);
    EXPECT_EQ(media.VoicesMissing(), 2u);
}

} // namespace

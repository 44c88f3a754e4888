// The QQ sample through the export's own writers: the pages and files a
// person opens, with hostile texts shown as text.

#include "chats/qq/qq_chats.h"
#include "chats_fixture.h"
#include "qq_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quarnel;
using namespace quarnel::chats::qq;

namespace {

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(QqExport, TheSampleBecomesPagesAndSpreadsheetFiles)
{
    test::TempDir dir("qq-export");
    test::QqPython("import qq_chats as q\nq.write_sample(sys.argv[1])\n", {dir.Path()});
    test::RecordingReporter reporter;
    auto result = RecoverQqChats(dir.Path(), {}, reporter);
    ASSERT_TRUE(result) << result.failure().message.In(Language::Chinese);
    ASSERT_EQ(result->accounts.size(), 2u);
    for (const auto& a : result->accounts) {
        ASSERT_TRUE(a.exported) << a.failure;
        EXPECT_TRUE(test::Exists(a.indexPage)) << a.indexPage;
    }

    const std::string folder = dir / "聊天记录/1061234567";
    const std::string index = test::ReadFile(folder + "/index.html");
    EXPECT_TRUE(Has(index, "小明(同学)"));
    EXPECT_TRUE(Has(index, "周末爬山群🏔️&lt;script&gt;"));
    EXPECT_FALSE(Has(index, "<script>alert("));

    std::string pages, csv;
    for (const auto& file : test::ListTree(folder)) {
        const std::string body = test::ReadFile(folder + "/" + file);
        if (file.size() > 5 && file.substr(file.size() - 5) == ".html")
            pages += body;
        if (file.size() > 4 && file.substr(file.size() - 4) == ".csv") {
            EXPECT_EQ(body.substr(0, 3), "\xEF\xBB\xBF") << file;
            csv += body;
        }
    }
    EXPECT_TRUE(Has(pages, "是啊 😀👍🏻 最近怎么样？"));
    EXPECT_TRUE(Has(pages, "&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_FALSE(Has(pages, "<img src=x"));
    EXPECT_TRUE(Has(csv, "Hi from a long uin 𝄞"));
    EXPECT_FALSE(Has(csv, ",=HYPERLINK")); // a formula never starts a cell

    // NT: the names its profile and group databases give, on the pages too.
    const std::string ntIndex = test::ReadFile(dir / "聊天记录/1061234567-NT/index.html");
    EXPECT_TRUE(Has(ntIndex, "716000123"));
    EXPECT_TRUE(Has(ntIndex, "周末爬山群"));
    EXPECT_TRUE(Has(ntIndex, "同事小明"));
    const std::string ntPage = test::ReadFile(dir / "聊天记录/1061234567-NT/chats/2851234501.html");
    EXPECT_TRUE(Has(ntPage, "<span class=\"n\">同事小明</span>")) << ntPage;
}

// The sample's one voice message records
// /storage/emulated/0/Tencent/MobileQQ/1061234567/ptt/x.amr.
struct VoiceRun {
    test::TempDir dir{"qq-voice"};
    test::RecordingReporter reporter;
    std::string page;

    // `file`: the voice file's bytes at `at` below the QQ folder; none when empty.
    VoiceRun(const std::string& at, const std::string& file)
    {
        test::QqPython("import qq_chats as q\nq.write_sample(sys.argv[1])\n", {dir.Path()});
        if (!file.empty()) {
            std::filesystem::create_directories(std::filesystem::path(dir / at).parent_path());
            test::WriteFile(dir / at, file);
        }
        auto result = RecoverQqChats(dir.Path(), {}, reporter);
        EXPECT_TRUE(result) << result.failure().message.In(Language::Chinese);
        page = test::ReadFile(dir / "聊天记录/1061234567/chats/2851234501.html");
    }

    bool Logged(const std::string& text) const
    {
        for (const auto& line : reporter.lines)
            if (Has(line, text))
                return true;
        return false;
    }
};

TEST(QqExport, AVoiceFileTheBackupHoldsPlaysInThePage)
{
    const VoiceRun run("shared/0/Tencent/MobileQQ/1061234567/ptt/x.amr",
                       test::ReadFile(QUARNEL_VOICE_DATA "/speech-silk-wasm.silk"));
    EXPECT_TRUE(Has(run.page, "<audio controls preload=\"none\" src=\"../voice/x.wav\"></audio>")) << run.page;
    EXPECT_TRUE(Has(run.page, "shared/0/Tencent/MobileQQ/1061234567/ptt/x.amr\">打开语音文件</a>"))
        << run.page;
    const std::string wav = test::ReadFile(run.dir / "聊天记录/1061234567/voice/x.wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_GT(wav.size(), 44u + 24000u); // over half a second at 24 kHz
    EXPECT_TRUE(run.Logged("QQ 1061234567：语音文件在备份中的 1 个，不在的 0 个"));
}

TEST(QqExport, AVoiceFileMissingOrUndecodableSaysSo)
{
    const VoiceRun missing("", "");
    EXPECT_FALSE(Has(missing.page, "<audio"));
    EXPECT_FALSE(Has(missing.page, "打开语音文件"));
    EXPECT_TRUE(Has(missing.page, "[语音]"));
    EXPECT_TRUE(missing.Logged("QQ 1061234567：语音文件在备份中的 0 个，不在的 1 个"));

    const VoiceRun damaged("ptt/x.amr", "#!AMR\n\x64 not a frame");
    EXPECT_FALSE(Has(damaged.page, "<audio"));
    EXPECT_TRUE(Has(damaged.page, "ptt/x.amr\">打开语音文件</a> <span class=\"x\">（无法在页面中播放："))
        << damaged.page;
    EXPECT_TRUE(damaged.Logged("QQ 1061234567：语音文件在备份中的 1 个，不在的 0 个"));
}

} // namespace

// A message's media in the export: voice decoded into WAV files the pages
// play, and a voice file that does not decode keeping its link and saying why.
#include "chats/export/exporter.h"
#include "chats_fixture.h"
#include "sample_chats.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;

// One conversation of voice messages, each naming a file of the backup.
class VoiceSource : public ChatSource {
public:
    explicit VoiceSource(std::vector<std::string> files) : files_(std::move(files)) {}
    const Owner& GetOwner() const override { return owner_; }
    Result<std::vector<Conversation>> Conversations() override
    {
        return std::vector<Conversation>{{"wxid_a", "甲", ConversationKind::Person}};
    }
    Result<Done> Messages(const Conversation& c, const MessageSink& sink) override
    {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            Message m;
            m.timeMs = 1709283600000 + static_cast<std::int64_t>(i) * 1000;
            m.id = std::to_string(i);
            m.senderId = c.id;
            m.senderName = c.shownName;
            m.kind = MessageKind::Voice;
            m.durationMs = 1840;
            m.mediaPath = files_[i];
            if (!sink(m))
                return Done{};
        }
        return Done{};
    }

private:
    std::vector<std::string> files_;
    Owner owner_{"me", "我"};
};

struct VoiceExport {
    TempDir dir{"voice export"};
    std::string out = dir / "out";
    std::string good = dir / "backup/voice2/ab/cd/msg_good.amr";
    std::string bad = dir / "backup/voice2/ef/01/msg_bad.amr";
    Result<ExportCounts> result = Failure::Failed("not run");

    explicit VoiceExport(Language language)
    {
        std::filesystem::create_directories(std::filesystem::path(good).parent_path());
        std::filesystem::create_directories(std::filesystem::path(bad).parent_path());
        WriteFile(good, ReadFile(QUARNEL_VOICE_DATA "/speech-silk-wasm.silk"));
        WriteFile(bad, "#!AMR\n\x64 not a frame");
        // The good one twice: decoded and written once.
        VoiceSource source({good, bad, good, ""});
        RecordingReporter reporter;
        ExportOptions options{out};
        options.language = language;
        result = ExportChats(source, options, reporter);
    }
};

TEST(ExportMedia, VoicePlaysFromAWavOfTheExport)
{
    VoiceExport e(Language::Chinese);
    ASSERT_TRUE(e.result.ok()) << e.result.failure().message.In(Language::Chinese);
    const std::string wavPath = e.out + "/voice/msg_good.wav";
    const std::string wav = ReadFile(wavPath);
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    const std::size_t samples = (wav.size() - 44) / 2;
    EXPECT_NEAR(static_cast<double>(samples) / 24000, 1.84, 0.06);
    double energy = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<unsigned char>(wav[44 + 2 * i]) |
                                                 static_cast<unsigned char>(wav[45 + 2 * i]) << 8);
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(samples)), 1000) << "not silence";

    std::size_t listed = 0;
    for (const WrittenFile& f : e.result->files)
        listed += f.path == wavPath;
    EXPECT_EQ(listed, 1u);
    // Nothing beside the backup's own files.
    EXPECT_EQ(ListFolder(e.dir / "backup/voice2/ab/cd"), std::vector<std::string>{"msg_good.amr"});

    const std::string page = ReadFile(e.out + "/chats/wxid_a.html");
    EXPECT_NE(page.find("media-src &#39;self&#39; file:;"), std::string::npos)
        << "the policy lets the page play it";
    EXPECT_EQ(Count(page, "<audio controls preload=\"none\" src=\"../voice/msg_good.wav\"></audio>"), 2u);
    EXPECT_EQ(Count(page, "<audio"), 2u);
    // Each voice with a file keeps the link to it; the one that does not
    // decode says why.
    EXPECT_EQ(Count(page, "打开语音文件"), 3u);
    EXPECT_EQ(
        Count(
            page,
            "msg_bad.amr\">打开语音文件</a> <span class=\"x\">（无法在页面中播放：AMR-NB 文件的第 1 帧已损坏（代码 12））</span>"),
        1u)
        << page;
}

// Chromium under the page's own policy: the player loads its WAV (the
// page asks for no preload, so a copy asks to play at once), and nothing
// is refused. Chromium logs every refusal to its console.
TEST(ExportMedia, ChromiumLoadsTheVoiceUnderThePagesPolicy)
{
    VoiceExport e(Language::Chinese);
    ASSERT_TRUE(e.result.ok());
    std::string page = ReadFile(e.out + "/chats/wxid_a.html");
    for (std::size_t at; (at = page.find("preload=\"none\"")) != std::string::npos;)
        page.replace(at, std::strlen("preload=\"none\""), "autoplay");
    const std::string copy = e.out + "/chats/autoplay.html";
    WriteFile(copy, page);
    std::string log;
    const int rc = test::Run({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                              "--user-data-dir=" + e.dir / "profile",
                              "--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr",
                              "--v=0", "--virtual-time-budget=3000", "--dump-dom", "file://" + copy},
                             &log);
    ASSERT_EQ(rc, 0) << log;
    ASSERT_NE(log.find("<audio"), std::string::npos) << log;
    EXPECT_EQ(log.find("Content Security Policy"), std::string::npos) << log;
}

TEST(ExportMedia, WhyAVoiceDoesNotPlayIsInThePagesLanguage)
{
    VoiceExport e(Language::English);
    ASSERT_TRUE(e.result.ok());
    const std::string page = ReadFile(e.out + "/chats/wxid_a.html");
    EXPECT_NE(page.find("(cannot be played here: frame 1 of the AMR-NB file is damaged (code 12))"),
              std::string::npos)
        << page;
}

} // namespace
} // namespace quarnel::test

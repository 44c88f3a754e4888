// The chats stage in a whole job, through quarnel-cli on the sample maker's
// Xiaomi WeChat backup (an Android backup stream whose database opens with
// the key its .cfg files give): where its lines fall, --no-chats, --chats.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <tuple>

namespace {

using quarnel::test::TempDir;

struct Ran {
    int code = -1;
    std::vector<std::string> lines;
};

Ran Cli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{QUARNEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    Ran r;
    r.code = quarnel::test::Run(argv, &out);
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        r.lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return r;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& start)
{
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    return it == lines.end() ? -1 : it - lines.begin();
}

class CliChats : public ::testing::Test {
protected:
    void SetUp() override
    {
        quarnel::test::Python("import sys, quarnel_samples as s\ns.write_samples(sys.argv[1])",
                              {dir / "samples"});
        std::filesystem::create_directories(out);
    }
    TempDir dir{"cli chats"};
    std::string out = dir / "输出";
    std::string backup = dir / "samples/xiaomi/微信(com.tencent.mm).bak";
    std::string account = "8c6823a0ac2e55ed3a3832bb7610d5e1";
};

TEST_F(CliChats, StageLinesComeBetweenTheItemsAndTheClosingLine)
{
    const Ran r = Cli({"--out", out, backup});
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.lines);
    const auto extracted = IndexOf(r.lines, "已提取在：");
    const auto stage = IndexOf(r.lines, "正在恢复聊天记录");
    const auto found = IndexOf(r.lines, "微信账号 " + account + "：找到密钥（uin 来自systemInfo.cfg");
    const auto exported = IndexOf(r.lines, "微信账号 " + account + "：已导出 ");
    ASSERT_GE(extracted, 0);
    EXPECT_GT(stage, extracted);
    EXPECT_GT(found, stage) << ::testing::PrintToString(r.lines);
    EXPECT_GT(exported, found) << ::testing::PrintToString(r.lines);
    // The sample's one sticker and one face, nothing left out.
    EXPECT_GT(IndexOf(r.lines,
                      "微信账号 " + account + "：页面显示备份中的 1 个表情、1 个头像（emoji/、avatar/）"),
              exported)
        << ::testing::PrintToString(r.lines);
    EXPECT_LT(IndexOf(r.lines, "微信账号 " + account + "：emoji/ 与 avatar/ 中有"), 0);
    EXPECT_EQ(r.lines.back(), "操作已完成！");
    const std::string chats = out + "/微信备份/聊天记录/" + account;
    EXPECT_TRUE(quarnel::test::Exists(chats + "/index.html"));
    EXPECT_TRUE(quarnel::test::Exists(chats + "/EnMicroMsg.decrypted.db"));
    // What the key is made from was extracted too, in folders named for it.
    EXPECT_TRUE(quarnel::test::Exists(out + "/微信备份/shared_prefs/system_config_prefs.xml"));

    // Again on that output alone, from its 微信备份 folder.
    const Ran again = Cli({"--chats", out + "/微信备份", "--show-key"});
    EXPECT_EQ(again.code, 0);
    ASSERT_FALSE(again.lines.empty());
    EXPECT_EQ(again.lines.front(), "正在恢复聊天记录......");
    EXPECT_GE(IndexOf(again.lines, "微信账号 " + account + "：找到密钥"), 0);
    EXPECT_EQ(again.lines.back(), "操作已完成！");
}

TEST_F(CliChats, EnglishJobWritesEnglishLinesAndPages)
{
    const Ran r = Cli({"--lang", "en", "--out", out, backup});
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.lines);
    const auto stage = IndexOf(r.lines, "Recovering the chats......");
    const auto found =
        IndexOf(r.lines, "WeChat account " + account + ": found the key (uin from systemInfo.cfg");
    const auto exported = IndexOf(r.lines, "WeChat account " + account + ": exported ");
    EXPECT_GT(stage, IndexOf(r.lines, "Extracted into: "));
    EXPECT_GT(found, stage) << ::testing::PrintToString(r.lines);
    EXPECT_GT(exported, found) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines.back(), "Done!");
    for (std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(stage, 0)); i < r.lines.size(); ++i)
        EXPECT_EQ(r.lines[i].find("："), std::string::npos) << r.lines[i];

    const std::string chats = out + "/微信备份/聊天记录/" + account;
    const std::string index = quarnel::test::ReadFile(chats + "/index.html");
    EXPECT_NE(index.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(index.find("<th data-k=\"t\">Name</th><th data-k=\"t\">Kind</th><th data-k=\"n\">Messages</th>"),
              std::string::npos);
    EXPECT_EQ(quarnel::test::ReadFile(chats + "/全部聊天.csv").find("\xEF\xBB\xBFTime ("), 0u);
}

// The zone --tz names is said on the pages and in the CSV; the archive names
// each backup it took (the job's by its file, --chats's by its output
// folder), and --no-merge starts it afresh.
TEST_F(CliChats, TimesInTheZoneAskedAndAnArchiveOfTheBackupsTaken)
{
    ASSERT_EQ(Cli({"--out", out, backup}).code, 0);
    const std::string chats = out + "/微信备份/聊天记录/" + account;
    const Ran again = Cli({"--tz", "UTC+08:00", "--chats", out});
    ASSERT_EQ(again.code, 0) << ::testing::PrintToString(again.lines);
    EXPECT_NE(quarnel::test::ReadFile(chats + "/index.html").find("时间为 UTC+08:00"), std::string::npos);
    EXPECT_EQ(quarnel::test::ReadFile(chats + "/全部聊天.csv").find("\xEF\xBB\xBF时间（UTC+08:00）,"), 0u);
    const std::string overview = quarnel::test::ReadFile(out + "/聊天记录/index.html");
    for (const std::string& name :
         {std::string("微信(com.tencent.mm).bak（最新消息 "), std::string("输出（最新消息 ")})
        EXPECT_NE(overview.find(name), std::string::npos) << name << "\n" << overview;

    ASSERT_EQ(Cli({"--no-merge", "--chats", out}).code, 0);
    const std::string fresh = quarnel::test::ReadFile(out + "/聊天记录/index.html");
    EXPECT_EQ(fresh.find("微信(com.tencent.mm).bak（"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("输出（最新消息 "), std::string::npos) << fresh;

    const Ran bad = Cli({"--tz", "Mars/Base", "--chats", out});
    EXPECT_EQ(bad.code, 2);
}

TEST_F(CliChats, NoChatsAndAMissingFolder)
{
    const Ran r = Cli({"--no-chats", "--out", out, backup});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(IndexOf(r.lines, "正在恢复聊天记录"), -1);
    EXPECT_FALSE(quarnel::test::Exists(out + "/微信备份/聊天记录"));
    EXPECT_EQ(r.lines.back(), "操作已完成！");

    const Ran missing = Cli({"--chats", dir / "nowhere"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_GE(IndexOf(missing.lines, "要恢复聊天记录的文件夹不存在："), 0)
        << ::testing::PrintToString(missing.lines);
    EXPECT_EQ(Cli({"--chats", out, backup}).code, 2);
}

// A link planted where the chats go is refused as extraction refuses one:
// its line, the export skipped, the skip status, nothing written through it.
TEST_F(CliChats, ALinkWhereTheChatsGoIsSkippedOnEveryRoad)
{
    const std::string elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(out + "/微信备份");
    const std::string link = out + "/微信备份/聊天记录";
    std::filesystem::create_directory_symlink(elsewhere, link);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--out", out, backup}, std::vector<std::string>{"--chats", out}}) {
        const Ran r = Cli(args);
        EXPECT_EQ(r.code, 5) << ::testing::PrintToString(r.lines);
        EXPECT_GE(IndexOf(r.lines, "已跳过“" + link + "/" + account + "”：无法创建文件夹“" + link +
                                       "/”：那里是一个符号链接"),
                  0)
            << ::testing::PrintToString(r.lines);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

// The media links of a page (pictures' src, files' href), each as the file
// it reaches from the page's folder, with %XX undone.
std::vector<std::filesystem::path> MediaLinks(const std::string& page, const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    const std::regex link("<(?:img(?: class=\"f\")? src|a href)=\"([^\"#:]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
        std::string target;
        const std::string text = (*it)[1];
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                target += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                target += text[i];
            }
        }
        // The page's neighbours and its other forms are no media.
        if (!target.ends_with(".html") && !target.ends_with(".csv") && !target.ends_with(".txt"))
            files.push_back((folder / std::u8string(target.begin(), target.end())).lexically_normal());
    }
    return files;
}

TEST_F(CliChats, PagesLinkTheExtractedMediaOnBothRoads)
{
    // What the sample's person chat links: its picture (the thumbnail shown,
    // the picture behind it), its voice, its video with the video's
    // thumbnail, the sticker and the face of the other person.
    const std::vector<std::string> expected = {
        "avatar/5e/09/user_5e09288e98475be8384c9d4ed5577686.png",
        "emoji/b5d2e3c4a1f0968e7d3c2b1a09f8e7d6",
        "image2/b5/e7/b5e7d988cfdb78bc3be1a9c221a8f744.jpg",
        "image2/b5/e7/th_b5e7d988cfdb78bc3be1a9c221a8f744",
        "video/090100012403011a2b3c01.jpg",
        "video/090100012403011a2b3c01.mp4",
        "voice2/a6/ed/msg_24030109000001c1a9e6b8f0d201.amr",
    };
    for (const auto& [brand, input, accountFolder] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"mi", backup, "微信备份/MicroMsg/" + account},
             {"oppo", dir / "samples/oppo/com.tencent.mm.tar",
              "微信备份/com.tencent.mm/MicroMsg/" + account}}) {
        SCOPED_TRACE(brand);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const Ran r = Cli({"--brand", brand, "--out", out, input});
        ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.lines);
        const std::filesystem::path chats =
            std::filesystem::path(out + "/微信备份/聊天记录/" + account + "/chats");
        const std::filesystem::path media =
            std::filesystem::path(out + "/" + accountFolder).lexically_normal();
        std::vector<std::string> linked;
        for (const std::filesystem::path& file :
             MediaLinks(quarnel::test::ReadFile((chats / "wxid_zhang3.html").string()), chats)) {
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
            // Relative links that stay inside the account's extracted folder.
            linked.push_back(file.lexically_relative(media).generic_string());
        }
        std::sort(linked.begin(), linked.end());
        linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
        EXPECT_EQ(linked, expected);
    }
}

// The QQ demonstration backups hold real chats too: both roads recover the
// older account (key from files/kc) and the NT one, and the job still ends well.
TEST_F(CliChats, QqSamplesExportTheirChatsOnBothRoads)
{
    for (const auto& [brand, input] : std::vector<std::pair<std::string, std::string>>{
             {"mi", dir / "samples/xiaomi/QQ(com.tencent.mobileqq).bak"},
             {"oppo", dir / "samples/oppo/com.tencent.mobileqq.tar"}}) {
        SCOPED_TRACE(brand);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const Ran r = Cli({"--brand", brand, "--out", out, input});
        ASSERT_EQ(r.code, 0) << ::testing::PrintToString(r.lines);
        const std::string chats = out + "/QQ备份/聊天记录/";
        EXPECT_GE(IndexOf(r.lines, "QQ 1061234567：已导出 4 个会话、18 条消息，在：" + chats + "1061234567"), 0)
            << ::testing::PrintToString(r.lines);
        EXPECT_GE(IndexOf(r.lines,
                          "QQ NT 1061234567：已导出 2 个会话、5 条消息，在：" + chats + "1061234567-NT"),
                  0)
            << ::testing::PrintToString(r.lines);
        EXPECT_TRUE(quarnel::test::Exists(chats + "1061234567/index.html"));
        EXPECT_TRUE(quarnel::test::Exists(out + "/聊天记录/index.html"));
        EXPECT_EQ(r.lines.back(), "操作已完成！");
    }
}

} // namespace

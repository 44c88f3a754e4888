// The manifest's lines: one per file, in the job's language, and no two
// different names printed alike.

#include "job/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

std::string LineFor(const std::string& name, Language language = Language::Chinese)
{
    const WrittenFile f{"/out/微信备份/" + name, 3, false, "ab"};
    const std::string text = ManifestText("/out", {f}, language);
    return text.substr(text.find('\n') + 1);
}

TEST(Manifest, NamesAreShownOnOneLineAndNeverAlike)
{
    struct Row {
        std::string name;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"a.db", "a.db"},           {"a\nb", "a\\nb"},
        {"a\\nb", "a\\\\nb"},   // a backslash and an n, not a line break
        {"a\\x1b", "a\\\\x1b"}, // not the escape character either
        {"x\\", "x\\\\"},           {"d\x1b[2Jc", "d\\x1b[2Jc"},
        {"聊天/记录", "聊天/记录"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LineFor(r.name), "ab  3  新写  微信备份/" + r.shown + "\n") << r.name;
}

TEST(Manifest, SpeaksTheJobsLanguage)
{
    const std::string text = ManifestText("/out", {{"/out/x", 1, true, "cd"}}, Language::English);
    EXPECT_EQ(text, "# Manifest: SHA-256  size (bytes)  new/replaced  path\ncd  1  replaced  x\n");
}

} // namespace
} // namespace quarnel

// Where an item may be written below the output root, decided before any write.
#include "archive/plans.h"
#include "output/output_tree.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

struct PathCase {
    const char* folder;
    const char* name;
    const char* placed; // levels joined with '/', then the name; nullptr: passed over
};

std::string Joined(const OutputTarget& t)
{
    std::string s;
    for (const auto& level : t.folders)
        s += level + '/';
    return s + t.name;
}

TEST(CheckOutputPath, KeepsEveryWriteBelowTheRoot)
{
    const PathCase cases[] = {
        {"MicroMsg\\0123abcd\\", "EnMicroMsg.db", "MicroMsg/0123abcd/EnMicroMsg.db"},
        {"", "EnMicroMsg.db", "EnMicroMsg.db"},
        {"databases", "kc", "databases/kc"},
        // Empty and "." levels name the same folder; a leading '\' is no way out.
        {"\\MicroMsg\\\\.\\a\\", "x.db", "MicroMsg/a/x.db"},
        {"./a/", "x.db", "a/x.db"},
        {"a:\\b\\", "c", "a:/b/c"},
        {"..\\", "x.db", nullptr},
        {"a\\..\\b\\", "x.db", nullptr},
        {"a/../", "x.db", nullptr},
        {"a\\..", "x.db", nullptr},
        // "..." and ".x" are ordinary names.
        {"...\\", ".x", ".../.x"},
        {"a\\", "", nullptr},
        {"a\\", ".", nullptr},
        {"a\\", "..", nullptr},
        {"a\\", "b/../../x", nullptr},
    };
    for (const auto& c : cases) {
        const auto target = CheckOutputPath(c.folder, c.name);
        SCOPED_TRACE(std::string(c.folder) + " | " + c.name);
        if (!c.placed) {
            EXPECT_FALSE(target.has_value()) << Joined(*target);
            continue;
        }
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(Joined(*target), c.placed);
    }
}

TEST(SplitItemPath, CutsAtTheLastBackslashOrColon)
{
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"apps\\com.tencent.mm\\r\\MicroMsg\\0123abcd\\EnMicroMsg.db",
         "apps\\com.tencent.mm\\r\\MicroMsg\\0123abcd\\", "EnMicroMsg.db"},
        {"kc", "", "kc"},
        {"a\\b:c", "a\\b:", "c"},
        {"a:b\\c", "a:b\\", "c"},
        {"a\\", "a\\", ""},
    };
    for (const auto& c : cases) {
        const ItemPathParts parts = SplitItemPath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

} // namespace
} // namespace quarnel

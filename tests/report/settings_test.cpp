#include "report/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

struct SettingCase {
    const char* name;
    std::function<void(const std::string&)> set;
    std::function<std::string()> get;
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsTest : public testing::TestWithParam<SettingCase> {};

TEST_P(SettingsTest, ReadsAreWholeWhileTheUserWrites)
{
    const SettingCase& c = GetParam();
    // Values long enough to live on the heap, so that a read that raced a
    // write would show a mixture or a freed buffer.
    const std::string oldValue = "/home/user/" + std::string(5000, 'o');
    const std::string newValue = "/media/用户/" + std::string(7000, 'n');
    c.set(oldValue);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            c.set(i % 2 ? newValue : oldValue);
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const std::string v = c.get();
                if (v != oldValue && v != newValue)
                    ++torn;
            }
        });
    }
    for (std::thread& t : readers)
        t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);

    c.set("mi");
    EXPECT_EQ(c.get(), "mi");
    c.set("");
    EXPECT_EQ(c.get(), "");
}

INSTANTIATE_TEST_SUITE_P(Both, SettingsTest,
                         testing::Values(SettingCase{"PhoneBrand", SetPhoneBrand, PhoneBrand},
                                         SettingCase{"SavePath", SetSavePath, SavePath}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quarnel

// The .cfg reader against files that the real JDK writes (WriteCfg.java,
// compiled and run by the test), and against damaged input.
#include "cfg_writer.h"
#include "chats/wechat/java_serial.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace quarnel::chats {
namespace {

using test::TempDir;

// Compiles and runs WriteCfg.java once for the whole suite.
class JdkCfg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir("jdk-cfg");
        test::WriteCfg({dir->Path()});
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static CfgMap Read(const std::string& name)
    {
        Result<CfgMap> map = ReadCfgFile(*dir / name);
        EXPECT_TRUE(map.ok()) << map.failure().message.In(Language::Chinese);
        return map.ok() ? *map : CfgMap{};
    }
    static TempDir* dir;
};
TempDir* JdkCfg::dir = nullptr;

TEST_F(JdkCfg, SystemInfoNumbersAndSharedBoxes)
{
    const CfgMap map = Read("systemInfo.cfg");
    ASSERT_EQ(map.entries.size(), 4u);
    ASSERT_NE(map.Find(1), nullptr);
    EXPECT_TRUE(map.Find(1)->IsInteger());
    EXPECT_EQ(map.Find(1)->integer, -1234567);
    EXPECT_EQ(map.Find(2)->integer, -9000000000LL);
    EXPECT_EQ(map.Find(3)->kind, JavaValue::Kind::Boolean);
    EXPECT_TRUE(map.Find(3)->boolean);
    EXPECT_EQ(map.Find(4)->integer, -1234567);
    EXPECT_EQ(map.Find(5), nullptr);
}

TEST_F(JdkCfg, StringsReferencesArraysAndOthers)
{
    const CfgMap map = Read("CompatibleInfo.cfg");
    EXPECT_EQ(map.entries.size(), 9u);
    EXPECT_EQ(map.Find(258)->text, "860000000000001");
    EXPECT_EQ(map.Find(259)->text, "860000000000001");
    EXPECT_EQ(map.Find(260)->text, std::string("微信 😀 テスト") + '\0' + "end");
    EXPECT_EQ(map.Find(261)->kind, JavaValue::Kind::Null);

    const JavaValue* ints = map.Find(262);
    ASSERT_EQ(ints->kind, JavaValue::Kind::Array);
    ASSERT_EQ(ints->items.size(), 3u);
    EXPECT_EQ(ints->items[1]->integer, -2);
    const JavaValue* strings = map.Find(263);
    ASSERT_EQ(strings->items.size(), 3u);
    EXPECT_EQ(strings->items[1]->text, "860000000000001");
    EXPECT_EQ(strings->items[2]->kind, JavaValue::Kind::Null);

    std::string big;
    for (int i = 0; i < 30000; ++i)
        big += "长";
    EXPECT_EQ(map.Find(264)->text, big);

    const JavaValue* list = map.Find(265);
    EXPECT_EQ(list->className, "java.util.ArrayList");
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[0]->text, "x");
    EXPECT_EQ(list->items[1]->integer, 7);
    const JavaValue* inner = map.Find(266);
    ASSERT_EQ(inner->kind, JavaValue::Kind::Map);
    ASSERT_EQ(inner->entries.size(), 1u);
    EXPECT_EQ(inner->entries[0].first->text, "k");
    EXPECT_DOUBLE_EQ(inner->entries[0].second->real, 3.5);
}

TEST_F(JdkCfg, EmptyCutAndForeignFiles)
{
    test::WriteFile(*dir / "empty.cfg", "");
    EXPECT_TRUE(Read("empty.cfg").entries.empty());

    const std::string whole = test::ReadFile(*dir / "CompatibleInfo.cfg");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut", whole.substr(0, whole.size() / 2)},
        {"cut-in-header", whole.substr(0, 3)},
        {"text", "<map></map>"},
        {"bad-reference", std::string("\xAC\xED\x00\x05\x71\x00\x7E\x00\x09", 9)},
        {"reset-inside",
         std::string(
             "\xAC\xED\x00\x05\x75\x72\x00\x13[Ljava.lang.Object;\0\0\0\0\0\0\0\0\x02\0\0\x78\x70\0\0\0\x01\x79\x70",
             46)},
        {"huge-array",
         std::string("\xAC\xED\x00\x05\x75\x72\x00\x02[I\0\0\0\0\0\0\0\0\x02\0\0\x78\x70\x7F\xFF\xFF\xFF", 27)},
    };
    for (const Case& c : cases) {
        test::WriteFile(*dir / c.name, c.bytes);
        Result<CfgMap> map = ReadCfgFile(*dir / c.name);
        ASSERT_FALSE(map.ok()) << c.name;
        EXPECT_NE(map.failure().message.In(Language::Chinese).find(*dir / c.name), std::string::npos)
            << map.failure().message.In(Language::Chinese);
        if (std::string(c.name) == "reset-inside") {
            EXPECT_NE(map.failure().message.In(Language::Chinese).find("reset"), std::string::npos)
                << map.failure().message.In(Language::Chinese);
        }
    }
    Result<CfgMap> list = ReadCfgFile(*dir / "list.cfg");
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.failure().message.In(Language::Chinese).find("不是键值表"), std::string::npos);
    EXPECT_EQ(ReadCfgFile(*dir / "missing.cfg").failure().kind, Failure::Kind::Unreadable);
    // The same failures in English, when asked.
    EXPECT_EQ(ReadCfgFile(*dir / "list.cfg", Language::English).failure().message.In(Language::English),
              "The configuration file holds no key-value map: " + (*dir / "list.cfg"));
    const std::string damaged =
        ReadCfgFile(*dir / "text", Language::English).failure().message.In(Language::English);
    EXPECT_EQ(damaged.rfind("The configuration file cannot be read (", 0), 0u) << damaged;
}

} // namespace
} // namespace quarnel::chats

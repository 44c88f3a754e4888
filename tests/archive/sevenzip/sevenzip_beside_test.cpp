// This program is built with a stand-in "7z.so" beside it.
#include "archive/sevenzip.h"
#include "platform/error.h"
#include "report/messages.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(LibrarySearch, LibraryBesideTheProgramComesFirst)
{
    // The library is loaded before the first byte is asked for.
    class NoBytes final : public ByteSource {
    public:
        std::size_t Read(void*, std::size_t) override { return 0; }
    } source;
    class NoItems final : public TarVisitor {
    public:
        ByteSink* Take(const TarItem&) override { return nullptr; }
        void Taken(const TarItem&, bool) override {}
    } visitor;
    std::string message;
    try {
        WalkTarStream(source, visitor);
    } catch (const Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, Text(Language::Chinese, Msg::ArcNoFormats, {"7z.so"}));
}

} // namespace
} // namespace quarnel

// This program is built with a stand-in "7z.so" beside it.
#include "archive/sevenzip.h"
#include "platform/error.h"
#include "report/messages.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(LibrarySearch, LibraryBesideTheProgramComesFirst)
{
    std::string message;
    try {
        T7zInArchive reader;
    } catch (const Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, Text(Language::Chinese, Msg::ArcNoFormats, {"7z.so"}));
}

} // namespace
} // namespace quarnel

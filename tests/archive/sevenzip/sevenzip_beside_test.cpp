// This program is built with a stand-in "7z.so" beside it.
#include "archive/sevenzip.h"
#include "platform/error.h"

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
    EXPECT_EQ(message, "7z.so is not a Format library");
}

} // namespace
} // namespace quarnel

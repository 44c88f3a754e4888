#pragma once
// Runs WriteCfg.java (compiled once per test program) with the real JDK.

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel::test {

inline void WriteCfg(const std::vector<std::string>& args)
{
    static TempDir* classes = [] {
        auto* dir = new TempDir("jdk-classes");
        std::string out;
        EXPECT_EQ(Run({"javac", "-encoding", "UTF-8", "-d", dir->Path(), WRITE_CFG_JAVA}, &out), 0) << out;
        return dir;
    }();
    std::vector<std::string> argv{"java", "-cp", classes->Path(), "WriteCfg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    ASSERT_EQ(Run(argv, &out), 0) << out;
}

} // namespace quarnel::test

#include "test_archives.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace quarnel::test {

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

void MakeTarWithPython(const std::string& tarPath, const std::vector<TarEntry>& entries,
                       const std::string& format)
{
    // Arguments: tar path, format, then a path and its data in hex ("D" for
    // a folder) per entry.
    std::vector<std::string> args = {tarPath, format};
    for (const TarEntry& e : entries) {
        args.push_back(e.path);
        // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap
        // for a literal added in front of a temporary string.
        args.push_back(e.folder ? std::string("D") : std::string("h").append(Hex(e.data)));
    }
    Python("import tarfile, quarnel_samples as q\n"
           "a = sys.argv[3:]\n"
           "entries = [(a[i], None if a[i + 1] == 'D' else bytes.fromhex(a[i + 1][1:]))\n"
           "           for i in range(0, len(a), 2)]\n"
           "q.make_tar(sys.argv[1], entries, fmt=getattr(tarfile, sys.argv[2]))\n",
           args);
}

void MakeTarWithGnuTar(const std::string& tarPath, const std::vector<TarEntry>& entries,
                       const std::string& format, const std::string& workFolder)
{
    std::vector<std::string> argv = {"tar",     "--format=" + format, "--no-recursion", "-cf", tarPath, "-C",
                                     workFolder};
    fs::create_directories(workFolder);
    for (const TarEntry& e : entries) {
        const fs::path p = fs::path(workFolder) / e.path;
        if (e.folder) {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            WriteFile(p.string(), e.data);
        }
        argv.push_back(e.path);
    }
    if (entries.empty())
        argv.insert(argv.end(), {"-T", "/dev/null"});
    std::string out;
    ASSERT_EQ(Run(argv, &out), 0) << out;
}

int OpenFileCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

bool LibraryMapped(const std::string& fileName)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() > fileName.size() &&
            line.compare(line.size() - fileName.size(), fileName.size(), fileName) == 0 &&
            line[line.size() - fileName.size() - 1] == '/')
            return true;
    }
    return false;
}

} // namespace quarnel::test

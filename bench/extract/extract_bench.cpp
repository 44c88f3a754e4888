// Times the walk over a tar file beside GNU tar pulling the same members out of
// the same tar, each in a child process so that its peak resident memory is
// its own, each figure the median of the rounds, with the machine's load beside
// it. Run through run.sh, which makes the tars.
//
//   extract_bench wx|qq TAR WORKDIR [ROUNDS]

#include "archive/stream_extract.h"
#include "measure.h"
#include "report/result.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using quarnel::bench::Figure;
using quarnel::bench::Median;

struct Layout {
    const char* name;
    const char* leaf;
    std::vector<std::string> tarPatterns;
    quarnel::BackupKind kind;
};

const Layout kLayouts[] = {
    {"wx",
     "微信备份",
     {"*/MicroMsg/*EnMicroMsg.db*", "*/MicroMsg/*CompatibleInfo.cfg*", "*/MicroMsg/*systemInfo.cfg*"},
     quarnel::BackupKind::WeChat},
    {"qq",
     "QQ备份",
     {"apps/com.tencent.mobileqq/db/*", "apps/com.tencent.mobileqq/f/*"},
     quarnel::BackupKind::QQ},
};

// Counts the log lines as a job would receive them.
class CountingReporter final : public quarnel::StageReporter {
public:
    void Log(const quarnel::UserMessage&) override { ++lines; }
    void Progress(const quarnel::UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override { return false; }
    long lines = 0;
};

int RunOurs(const Layout& layout, const std::string& tar, const std::string& out)
{
    CountingReporter reporter;
    const quarnel::BackupKind kind = layout.kind;
    const quarnel::Result<quarnel::StreamExtraction> result = quarnel::ExtractFromTarFile(
        tar, out, [kind](quarnel::BackupKind k) { return k == kind; }, reporter);
    if (!result) {
        std::fprintf(stderr, "extraction failed: %s\n",
                     result.failure().message.In(quarnel::Language::Chinese).c_str());
        return 1;
    }
    return 0;
}

int RunGnuTar(const Layout& layout, const std::string& tar, const std::string& out)
{
    std::vector<std::string> args = {"tar", "-xf", tar, "-C", out, "--wildcards"};
    args.insert(args.end(), layout.tarPatterns.begin(), layout.tarPatterns.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("tar", argv.data());
    std::perror("execvp tar");
    return 127;
}

struct TreeSize {
    long files = 0;
    std::uintmax_t bytes = 0;
};

TreeSize SizeOf(const std::string& folder)
{
    TreeSize t;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            ++t.files;
            t.bytes += e.file_size();
        }
    }
    return t;
}

void FreshFolder(const std::string& path)
{
    fs::remove_all(path);
    fs::create_directories(path);
    ::sync(); // neither side pays for the other's write-back
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s wx|qq TAR WORKDIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    const std::string tar = argv[2];
    const std::string work = argv[3];
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const Layout* layout = nullptr;
    for (const auto& l : kLayouts)
        if (which == l.name)
            layout = &l;
    if (!layout) {
        std::fprintf(stderr, "unknown layout %s\n", which.c_str());
        return 2;
    }

    // One side's runs: output folder, the figures so far, and how to run it.
    struct Side {
        const char* label;
        std::string out;
        int (*run)(const Layout&, const std::string&, const std::string&);
        std::vector<double> times;
        std::vector<double> cpuTimes;
        long maxRss = 0;
    };
    Side sides[2] = {{"ours   ", work + "/ours", RunOurs, {}, {}, 0},
                     {"GNU tar", work + "/gnutar", RunGnuTar, {}, {}, 0}};
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        // Alternate who goes first, so neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            Side& side = sides[(turn + round) % 2];
            FreshFolder(side.out);
            loads.push_back(quarnel::bench::LoadAverage());
            const Figure f = quarnel::bench::MeasureInChild([&] { return side.run(*layout, tar, side.out); });
            side.times.push_back(f.wall);
            side.cpuTimes.push_back(f.cpu);
            side.maxRss = std::max(side.maxRss, f.peakKiB);
            std::printf("  round %d %s %7.2f s wall  %6.2f s cpu  %7.1f MiB  load %.1f\n", round + 1,
                        side.label, f.wall, f.cpu, f.peakKiB / 1024.0, loads.back());
            std::fflush(stdout);
        }
    }
    const std::string oursOut = sides[0].out;
    const std::string tarOut = sides[1].out;
    const std::vector<double>& oursTime = sides[0].times;
    const std::vector<double>& tarTime = sides[1].times;
    const double cpuRatio = Median(sides[0].cpuTimes) / Median(sides[1].cpuTimes);
    const long oursRss = sides[0].maxRss;
    const long tarRss = sides[1].maxRss;

    const TreeSize ours = SizeOf(oursOut + "/" + layout->leaf);
    const TreeSize gnu = SizeOf(tarOut);
    std::printf("%s layout: ours wrote %ld files, %ju bytes; GNU tar %ld files, %ju bytes%s\n", layout->name,
                ours.files, ours.bytes, gnu.files, gnu.bytes,
                ours.files == gnu.files && ours.bytes == gnu.bytes ? "" : "  (DIFFERENT MEMBERS)");
    const double ratio = Median(oursTime) / Median(tarTime);
    std::printf("%s layout: median of %d, time ours %.2f s, GNU tar %.2f s, ratio %.2f (target <= 1.10: %s); "
                "load %.1f-%.1f on %ld processors\n",
                layout->name, rounds, Median(oursTime), Median(tarTime), ratio,
                ratio <= 1.10 ? "met" : "MISSED", *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%s layout: median cpu ours %.2f s, GNU tar %.2f s, ratio %.2f\n", layout->name,
                Median(sides[0].cpuTimes), Median(sides[1].cpuTimes), cpuRatio);
    std::printf("%s layout: peak RSS ours %.1f MiB, GNU tar %.1f MiB (target <= 64 MiB: %s)\n", layout->name,
                oursRss / 1024.0, tarRss / 1024.0, oursRss <= 64 * 1024 ? "met" : "MISSED");
    fs::remove_all(oursOut);
    fs::remove_all(tarOut);
    return 0;
}

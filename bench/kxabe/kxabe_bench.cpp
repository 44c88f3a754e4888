// Times "java -jar kxabe.jar unpack", started with the job's runtime options,
// on generated Android backup streams of more than 1 GiB of tar, beside a C++
// zlib inflate of the same stream that reads and writes the same way (Java's
// inflater is zlib's: the target is this one), the strongest commands a user
// could run for the same tar (`dd | pigz -dz > TAR`, and ISA-L's inflate when
// ISAL_REF, bench/stream's stream_ref, is given), and the JVM's fixed start-up
// apart. Two data shapes: half of the items random (pictures, encrypted
// databases) and half text-like, and all of them random (deflate stores them:
// the inflater only copies, so the overheads around it show). Each figure is
// the median of its rounds, the order turning each round, with the load.
//
//   kxabe_bench WORK_FOLDER JAR [TAR_MIB [ISAL_REF]]
//   kxabe_bench --reference IN OUT     (the zlib reference alone, for profiling)
//
// The generated stream is kept in WORK_FOLDER for the next run.

#include "job/java_converter.h"
#include "measure.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quarnel::platform::UniqueFd;

constexpr std::size_t kInBuffer = 4 << 20;
constexpr std::size_t kOutBuffer = 8 << 20;
constexpr double kMiB = 1024.0 * 1024.0;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

UniqueFd Open(const std::string& path, int flags)
{
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd.Valid())
        Fail("cannot open " + path);
    return fd;
}

void WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write failed");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::size_t ReadSome(int fd, unsigned char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            Fail("read failed");
    }
}

// xorshift64*: fast, deterministic filler.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
};

// Writes deflated bytes of the tar to the stream file and keeps its CRC.
class StreamWriter {
public:
    explicit StreamWriter(int fd) : fd_(fd), out_(kOutBuffer)
    {
        if (deflateInit(&z_, 6) != Z_OK)
            throw std::runtime_error("deflateInit failed");
    }
    ~StreamWriter() { deflateEnd(&z_); }
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void Add(const unsigned char* data, std::size_t size) { Pump(data, size, Z_NO_FLUSH); }
    void Finish() { Pump(nullptr, 0, Z_FINISH); }
    std::uint64_t tarBytes = 0;
    uLong crc = crc32(0, nullptr, 0);

private:
    void Pump(const unsigned char* data, std::size_t size, int flush)
    {
        tarBytes += size;
        if (size)
            crc = crc32(crc, data, static_cast<uInt>(size));
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uInt>(size);
        int rc = Z_OK;
        do {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            rc = deflate(&z_, flush);
            WriteAll(fd_, out_.data(), out_.size() - z_.avail_out);
        } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    int fd_;
    z_stream z_{};
    std::vector<unsigned char> out_;
};

void TarHeader(unsigned char* h, const std::string& name, std::uint64_t size)
{
    std::memset(h, 0, 512);
    std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(h + 100), 8, "%07o", 0600);
    std::snprintf(reinterpret_cast<char*>(h + 108), 8, "%07o", 10000);
    std::snprintf(reinterpret_cast<char*>(h + 116), 8, "%07o", 10000);
    std::snprintf(reinterpret_cast<char*>(h + 124), 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(reinterpret_cast<char*>(h + 136), 12, "%011o", 1700000000u);
    h[156] = '0';
    std::memcpy(h + 257,
                "ustar\0"
                "00",
                8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += h[i];
    std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
}

// A tar shaped like a chat app's backup: encrypted databases and pictures
// (incompressible) beside plain databases, logs and settings (text-like).
// Returns the tar's size and CRC.
std::pair<std::uint64_t, uLong> MakeStream(const std::string& path, std::uint64_t tarTarget,
                                           std::uint64_t largestFile, bool allRandom)
{
    UniqueFd fd = Open(path, O_WRONLY | O_CREAT | O_TRUNC);
    const std::string header = "ANDROID BACKUP\n5\n1\nnone\n";
    WriteAll(fd.Get(), reinterpret_cast<const unsigned char*>(header.data()), header.size());
    StreamWriter stream(fd.Get());
    Random rnd;

    // A pool of text-like bytes; slices from random places look fresh to
    // deflate, whose window is 32 KiB.
    static const char* words[] = {"message",    "talker", "wxid_",  "chatroom", "content", "<msg>", "</msg>",
                                  "createTime", "INSERT", "VALUES", "用户",     "你好",    "图片",  "语音",
                                  "http://",    ".jpg",   "null",   "status",   "0",       "1"};
    std::vector<unsigned char> pool;
    while (pool.size() < std::min<std::uint64_t>(64u << 20, 2 * largestFile + 4096)) {
        const std::uint64_t r = rnd.Next();
        const char* w = words[r % (sizeof words / sizeof *words)];
        pool.insert(pool.end(), w, w + std::strlen(w));
        const std::string number = std::to_string((r >> 8) % 100000);
        pool.insert(pool.end(), number.begin(), number.end());
        pool.push_back((r >> 40) % 5 ? ' ' : '\n');
    }
    std::vector<unsigned char> block(1 << 20);
    unsigned char h[512];
    for (int n = 0; stream.tarBytes < tarTarget; ++n) {
        const bool incompressible = allRandom || n % 2 == 0;
        const std::uint64_t size = largestFile / 2 + rnd.Next() % (largestFile / 2);
        const std::string name = "apps/com.tencent.mm/r/MicroMsg/f00d/" +
                                 std::string(incompressible ? "image2/" : "db/") + std::to_string(n) +
                                 (incompressible ? ".jpg" : ".db");
        TarHeader(h, name, size);
        stream.Add(h, 512);
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (incompressible) {
                for (std::size_t i = 0; i + 8 <= chunk; i += 8) {
                    const std::uint64_t r = rnd.Next();
                    std::memcpy(block.data() + i, &r, 8);
                }
                stream.Add(block.data(), chunk);
            } else {
                const std::size_t from = rnd.Next() % (pool.size() - chunk);
                stream.Add(pool.data() + from, chunk);
            }
            left -= chunk;
        }
        std::memset(block.data(), 0, 1024);
        stream.Add(block.data(), (512 - size % 512) % 512);
    }
    std::memset(block.data(), 0, 1024);
    stream.Add(block.data(), 1024);
    stream.Finish();
    return {stream.tarBytes, stream.crc};
}

// The reference: read the stream in large chunks, skip the four header
// lines, inflate, write the tar to a file in the same folder.
void ReferenceInflate(const std::string& in, const std::string& out)
{
    UniqueFd src = Open(in, O_RDONLY);
    UniqueFd dst = Open(out, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<unsigned char> input(kInBuffer), output(kOutBuffer);
    std::size_t have = ReadSome(src.Get(), input.data(), input.size());
    std::size_t start = 0;
    for (int lines = 0; lines < 4 && start < have; ++start)
        lines += input[start] == '\n';
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("inflateInit failed");
    z.next_in = input.data() + start;
    z.avail_in = static_cast<uInt>(have - start);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            have = ReadSome(src.Get(), input.data(), input.size());
            if (have == 0)
                throw std::runtime_error("stream truncated");
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(have);
        }
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw std::runtime_error("inflate failed");
        WriteAll(dst.Get(), output.data(), output.size() - z.avail_out);
    }
    inflateEnd(&z);
}

uLong FileCrc(const std::string& path)
{
    UniqueFd fd = Open(path, O_RDONLY);
    std::vector<unsigned char> buf(kOutBuffer);
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t n; (n = ReadSome(fd.Get(), buf.data(), buf.size())) > 0;)
        crc = crc32(crc, buf.data(), static_cast<uInt>(n));
    return crc;
}

std::uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

template <typename F>
double Seconds(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU seconds (user and system) of the children waited for so far.
double ChildCpuSeconds()
{
    struct rusage ru {};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// One run of a child: its wall time and its CPU time.
struct Timing {
    double wall = 0, cpu = 0;
};

Timing RunChild(const std::string& commandLine, const char* what)
{
    const double cpu0 = ChildCpuSeconds();
    quarnel::platform::ProcessOutput run;
    const double wall = Seconds([&] { run = quarnel::platform::RunCommandLine(commandLine); });
    if (!run.started || run.exitCode != 0 || !run.output.empty())
        throw std::runtime_error(std::string(what) + " failed: " + run.error + run.output);
    return {wall, ChildCpuSeconds() - cpu0};
}

// Started as the job starts it, with the same runtime options.
Timing RunJar(const std::string& jar, const std::string& in, const std::string& out)
{
    using quarnel::platform::QuoteArgument;
    std::string line = "java";
    for (const std::string& option : quarnel::ExtractorJavaOptions(false))
        line += " " + QuoteArgument(option);
    return RunChild(line + " -jar " + QuoteArgument(jar, true) + " unpack " + QuoteArgument(in) + " " +
                        QuoteArgument(out),
                    "kxabe.jar");
}

// The reference runs as a process of its own too, so both sides pay for a
// process start and are measured the same way.
Timing RunReference(const std::string& in, const std::string& out)
{
    using quarnel::platform::QuoteArgument;
    return RunChild(QuoteArgument(quarnel::platform::ProgramPath()) + " --reference " + QuoteArgument(in) +
                        " " + QuoteArgument(out),
                    "reference");
}

// A shell pipeline, as a user types it; the paths are the bench's own and
// hold no single quote.
Timing RunShell(const std::string& pipeline, const char* what)
{
    return RunChild("bash -o pipefail -c " + quarnel::platform::QuoteArgument(pipeline, true), what);
}

// Skips the Android backup header's 24 bytes (4 lines) the way a user would.
Timing RunPigz(const std::string& in, const std::string& out)
{
    return RunShell("dd if='" + in + "' bs=1M iflag=skip_bytes skip=24 status=none | pigz -dz > '" + out + "'",
                    "dd | pigz -dz");
}

Timing RunIsal(const std::string& isal, const std::string& in, const std::string& out)
{
    return RunShell("'" + isal + "' --stdout '" + in + "' 0 > '" + out + "'", "ISA-L inflate");
}

constexpr int kRounds = 5;

// What unpacks a stream into a tar, the jar among them.
struct Side {
    const char* name;
    std::function<Timing(const std::string& in, const std::string& out)> run;
};

struct ShapeResult {
    const char* name;
    double mib = 0;
    std::vector<Timing> median;            // of each side, in the sides' order
    std::vector<std::vector<Timing>> runs; // each side's rounds
    std::vector<double> loads;
    bool ok = false;
};

// One data shape: the stream is made once and kept; the two sides alternate.
ShapeResult RunShape(const std::string& work, const std::vector<Side>& sides, std::uint64_t tarMiB,
                     bool allRandom)
{
    ShapeResult r;
    r.name = allRandom ? "all-random" : "half-random";
    const std::string stream = work + "/big-" + r.name + "-" + std::to_string(tarMiB) + ".ab";
    const std::string streamInfo = stream + ".info";
    std::uint64_t tarSize = 0;
    uLong tarCrc = 0;
    if (FILE* f = std::fopen(streamInfo.c_str(), "r")) {
        unsigned long long s = 0, c = 0;
        if (std::fscanf(f, "%llu %llu", &s, &c) == 2) {
            tarSize = s;
            tarCrc = static_cast<uLong>(c);
        }
        std::fclose(f);
    }
    if (tarSize == 0 || FileSize(stream) == 0) {
        std::printf("generating the %s stream (once; kept in %s) ...\n", r.name, work.c_str());
        std::fflush(stdout);
        const double t = Seconds([&] {
            std::tie(tarSize, tarCrc) = MakeStream(stream, tarMiB << 20, 25u << 20, allRandom);
        });
        if (FILE* f = std::fopen(streamInfo.c_str(), "w")) {
            std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(tarSize),
                         static_cast<unsigned long long>(tarCrc));
            std::fclose(f);
        }
        std::printf("  made in %.1f s\n", t);
    }
    std::printf("%s stream: %.0f MiB of tar in %.0f MiB (compressed to %.2f)\n", r.name, tarSize / kMiB,
                FileSize(stream) / kMiB, static_cast<double>(FileSize(stream)) / tarSize);
    std::fflush(stdout);

    const std::string out = work + "/unpacked.tar";
    r.ok = true;
    r.runs.resize(sides.size());
    for (int i = 0; i < kRounds; ++i) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            // The order turns each round, and each run starts with no dirty
            // pages of the one before, so no side pays for another's write-back.
            const std::size_t which = (k + static_cast<std::size_t>(i)) % sides.size();
            quarnel::platform::RemoveFile(out);
            ::sync();
            r.loads.push_back(quarnel::bench::LoadAverage());
            r.runs[which].push_back(sides[which].run(stream, out));
            if (FileCrc(out) != tarCrc || FileSize(out) != tarSize) {
                std::printf("  %s: OUTPUT WRONG\n", sides[which].name);
                r.ok = false;
            }
        }
    }
    quarnel::platform::RemoveFile(out);
    r.mib = tarSize / kMiB;
    // Wall and processor time each their own median: one disturbed round moves neither.
    for (const std::vector<Timing>& runs : r.runs) {
        std::vector<double> wall, cpu;
        for (const Timing& t : runs) {
            wall.push_back(t.wall);
            cpu.push_back(t.cpu);
        }
        r.median.push_back({quarnel::bench::Median(wall), quarnel::bench::Median(cpu)});
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--reference") {
        try {
            ReferenceInflate(argv[2], argv[3]);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kxabe_bench: %s\n", e.what());
            return 1;
        }
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: kxabe_bench WORK_FOLDER JAR [TAR_MIB]\n");
        return 2;
    }
    try {
        const std::string work = argv[1];
        const std::string jar = argv[2];
        const std::uint64_t tarMiB = argc > 3 ? std::stoull(argv[3]) : 1100;
        const std::string isal = argc > 4 ? argv[4] : "";
        if (!quarnel::platform::ForceDirectories(work))
            Fail("cannot create " + work);

        const std::string tiny = work + "/tiny.ab";
        MakeStream(tiny, 1, 4096, false);
        std::vector<double> startup;
        for (int i = 0; i < 5; ++i)
            startup.push_back(RunJar(jar, tiny, work + "/tiny.tar").wall);
        quarnel::platform::RemoveFile(tiny);
        quarnel::platform::RemoveFile(work + "/tiny.tar");
        const double jvm = quarnel::bench::Median(startup);

        // The jar first, zlib second: the ratios below read them so.
        std::vector<Side> sides = {{"kxabe", [&](const std::string& in,
                                                 const std::string& out) { return RunJar(jar, in, out); }},
                                   {"zlib C++", RunReference},
                                   {"dd|pigz", RunPigz}};
        if (!isal.empty())
            sides.push_back({"ISA-L", [&](const std::string& in, const std::string& out) {
                                 return RunIsal(isal, in, out);
                             }});
        std::vector<ShapeResult> results;
        for (bool allRandom : {false, true})
            results.push_back(RunShape(work, sides, tarMiB, allRandom));

        std::printf("\nJVM fixed start-up (unpacking a tiny stream, median of 5): %.3f s\n", jvm);
        std::printf("median of %d each (wall, and CPU apart); MiB/s of tar; ratio = the other's time / "
                    "kxabe's (target against zlib C++ >= 0.95)\n",
                    kRounds);
        bool ok = true;
        for (const ShapeResult& r : results) {
            const Timing& kxabe = r.median[0];
            std::printf("%s, load %.1f-%.1f: kxabe %.1f MiB/s (%.1f less start-up)\n", r.name,
                        *std::min_element(r.loads.begin(), r.loads.end()),
                        *std::max_element(r.loads.begin(), r.loads.end()), r.mib / kxabe.wall,
                        r.mib / (kxabe.wall - jvm));
            for (std::size_t k = 1; k < sides.size(); ++k) {
                const Timing& t = r.median[k];
                std::printf("  %-9s %7.1f MiB/s  ratio %.3f (less start-up %.3f, cpu %.3f)\n", sides[k].name,
                            r.mib / t.wall, t.wall / kxabe.wall, t.wall / (kxabe.wall - jvm),
                            t.cpu / kxabe.cpu);
            }
            for (std::size_t k = 0; k < sides.size(); ++k) {
                std::printf("  %-9s all runs, wall/cpu s:", sides[k].name);
                for (const Timing& t : r.runs[k])
                    std::printf(" %.2f/%.2f", t.wall, t.cpu);
                std::printf("\n");
            }
            ok = ok && r.ok;
        }
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kxabe_bench: %s\n", e.what());
        return 1;
    }
}

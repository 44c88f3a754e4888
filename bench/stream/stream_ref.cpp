// The references of the streaming benchmarks: ISA-L's isal_inflate of an
// Android backup's zlib stream from OFFSET to /dev/null, on one core, with
// nothing else around it: what this design cannot beat; the same inflate to
// standard output, for the strongest pipeline a user can build with tar; and writing BYTES
// to a new FILE in large pieces, nothing else: what writing the extracted
// items costs by itself on this machine's file system; and the SHA-256 of
// BYTES in memory, which the job computes of every file for its manifest.
//
//   stream_ref BACKUP OFFSET      prints "TAR_BYTES SECONDS"
//   stream_ref --stdout BACKUP OFFSET   writes the tar to standard output
//   stream_ref --write FILE BYTES prints "BYTES SECONDS"
//   stream_ref --write FOLDER BYTES FILES   the same bytes in FILES files of
//                                 one size, 256 a folder, as small items are
//   stream_ref --sha256 BYTES     prints "BYTES SECONDS"
#include <isa-l/igzip_lib.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Bytes that are not all zero, in the job's own piece size.
std::vector<std::uint8_t> Piece()
{
    std::vector<std::uint8_t> piece(4 << 20);
    std::uint64_t x = 88172645463325252ull;
    for (auto& b : piece) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<std::uint8_t>(x);
    }
    return piece;
}

int HashOnly(std::uint64_t bytes)
{
    const std::vector<std::uint8_t> piece = Piece();
    const auto t0 = std::chrono::steady_clock::now();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        return 1;
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        EVP_DigestUpdate(ctx, piece.data(), n);
        left -= n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%llu %.3f\n", static_cast<unsigned long long>(bytes), secs);
    return 0;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& piece, std::uint64_t bytes)
{
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        std::perror(path.c_str());
        return false;
    }
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        if (::write(out, piece.data(), n) != static_cast<ssize_t>(n)) {
            std::perror(path.c_str());
            return false;
        }
        left -= n;
    }
    return ::close(out) == 0;
}

int WriteOnly(const char* path, std::uint64_t bytes, std::uint64_t files)
{
    const std::vector<std::uint8_t> piece = Piece();
    const auto t0 = std::chrono::steady_clock::now();
    if (files == 0 && !WriteFile(path, piece, bytes))
        return 1;
    for (std::uint64_t i = 0; i < files; ++i) {
        const std::string folder = std::string(path) + "/" + std::to_string(i / 256);
        if (i % 256 == 0 && ::mkdir(folder.c_str(), 0700) != 0) {
            std::perror(folder.c_str());
            return 1;
        }
        if (!WriteFile(folder + "/" + std::to_string(i), piece, bytes / files + (i < bytes % files)))
            return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%llu %.3f\n", static_cast<unsigned long long>(bytes), secs);
    return 0;
}

bool WriteAll(int out, const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(out, data, n);
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Inflates the stream from `offset` in `backup` into `out`: the bytes of tar
// written, or -1 with the reason printed.
long long Inflate(const char* backup, long long offset, int out)
{
    const int in = ::open(backup, O_RDONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || ::lseek(in, offset, SEEK_SET) < 0) {
        std::perror("stream_ref");
        return -1;
    }
    // The Android backup header's lines come first.
    std::vector<std::uint8_t> input(1 << 20), output(1 << 20);
    ssize_t have = ::read(in, input.data(), input.size());
    std::size_t start = 0;
    for (int lines = 0; lines < 4 && start < static_cast<std::size_t>(have); ++start)
        lines += input[start] == '\n';
    inflate_state s;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_ZLIB;
    s.next_in = input.data() + start;
    s.avail_in = static_cast<std::uint32_t>(have - static_cast<ssize_t>(start));
    std::uint64_t total = 0;
    while (s.block_state != ISAL_BLOCK_FINISH) {
        if (s.avail_in == 0) {
            have = ::read(in, input.data(), input.size());
            if (have <= 0) {
                std::fprintf(stderr, "stream_ref: the stream ends early\n");
                return -1;
            }
            s.next_in = input.data();
            s.avail_in = static_cast<std::uint32_t>(have);
        }
        s.next_out = output.data();
        s.avail_out = static_cast<std::uint32_t>(output.size());
        if (isal_inflate(&s) < 0) {
            std::fprintf(stderr, "stream_ref: the stream is corrupt\n");
            return -1;
        }
        const std::size_t n = output.size() - s.avail_out;
        total += n;
        if (n && !WriteAll(out, output.data(), n)) {
            std::perror("stream_ref");
            return -1;
        }
    }
    ::close(in);
    return static_cast<long long>(total);
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--write")
        return WriteOnly(argv[2], std::strtoull(argv[3], nullptr, 10),
                         argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0);
    if (argc == 3 && std::string(argv[1]) == "--sha256")
        return HashOnly(std::strtoull(argv[2], nullptr, 10));
    if (argc == 4 && std::string(argv[1]) == "--stdout")
        return Inflate(argv[2], std::atoll(argv[3]), STDOUT_FILENO) < 0 ? 1 : 0;
    if (argc != 3) {
        std::fprintf(stderr, "usage: stream_ref BACKUP OFFSET | --stdout BACKUP OFFSET | --write FILE BYTES | "
                             "--write FOLDER BYTES FILES | --sha256 BYTES\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const long long total = Inflate(argv[1], std::atoll(argv[2]), ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (total < 0)
        return 1;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%llu %.3f\n", static_cast<unsigned long long>(total), secs);
    return 0;
}

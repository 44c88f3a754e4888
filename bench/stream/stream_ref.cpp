// The reference of the streaming benchmarks: ISA-L's isal_inflate of an
// Android backup's zlib stream from OFFSET to /dev/null, on one core, with
// nothing else around it: what this design cannot beat.
//
//   stream_ref BACKUP OFFSET      prints "TAR_BYTES SECONDS"
#include <isa-l/igzip_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: stream_ref BACKUP OFFSET\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || ::lseek(in, std::atoll(argv[2]), SEEK_SET) < 0) {
        std::perror("stream_ref");
        return 1;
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
                return 1;
            }
            s.next_in = input.data();
            s.avail_in = static_cast<std::uint32_t>(have);
        }
        s.next_out = output.data();
        s.avail_out = static_cast<std::uint32_t>(output.size());
        if (isal_inflate(&s) < 0) {
            std::fprintf(stderr, "stream_ref: the stream is corrupt\n");
            return 1;
        }
        const std::size_t n = output.size() - s.avail_out;
        total += n;
        if (n && ::write(out, output.data(), n) != static_cast<ssize_t>(n))
            return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%llu %.3f\n", static_cast<unsigned long long>(total), secs);
    return 0;
}

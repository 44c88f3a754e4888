// TEST-ONLY STAND-IN for "java", for the tests under wine, where no Windows
// Java runtime exists. It answers the Java check as "java" does (a usage text
// naming "-version"), and for "-jar JAR unpack IN OUT" does what kxabe.jar
// does with an Android backup stream that is not encrypted: checks the
// header, inflates (or copies) the tar to OUT, prints nothing and exits 0;
// otherwise one "kxabe: " line and a non-zero exit, with no OUT left.
// When QUARNEL_STANDIN_LOG names a file, the arguments go there, one a line,
// so a test can see the command line the program built.
#include <windows.h>

#include <shellapi.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

int Fail(int code, const char* why, const std::wstring& out)
{
    std::fprintf(stderr, "kxabe: %s\n", why);
    if (!out.empty())
        ::DeleteFileW(out.c_str());
    return code;
}

bool ReadLine(std::FILE* f, std::string& line)
{
    line.clear();
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n')
            return true;
        line += static_cast<char>(c);
    }
    return false;
}

int Unpack(const std::wstring& in, const std::wstring& out)
{
    std::FILE* src = ::_wfopen(in.c_str(), L"rb");
    if (!src)
        return Fail(7, "cannot open the input", {});
    std::string magic, version, compressed, encryption;
    if (!ReadLine(src, magic) || magic != "ANDROID BACKUP" || !ReadLine(src, version) ||
        !ReadLine(src, compressed) || !ReadLine(src, encryption)) {
        std::fclose(src);
        return Fail(3, "not an Android backup", {});
    }
    if (encryption != "none") {
        std::fclose(src);
        return Fail(4, "the backup is encrypted", {});
    }
    std::FILE* dst = ::_wfopen(out.c_str(), L"wb");
    if (!dst) {
        std::fclose(src);
        return Fail(7, "cannot create the output", {});
    }
    std::vector<unsigned char> inBuf(1 << 16), outBuf(1 << 16);
    z_stream z{};
    const bool inflating = compressed == "1";
    if (inflating && inflateInit(&z) != Z_OK) {
        std::fclose(src);
        std::fclose(dst);
        return Fail(1, "no inflater", out);
    }
    int result = inflating ? Z_OK : Z_STREAM_END;
    for (;;) {
        const std::size_t got = std::fread(inBuf.data(), 1, inBuf.size(), src);
        if (got == 0)
            break;
        if (!inflating) {
            std::fwrite(inBuf.data(), 1, got, dst);
            continue;
        }
        z.next_in = inBuf.data();
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0 && result != Z_STREAM_END) {
            z.next_out = outBuf.data();
            z.avail_out = static_cast<uInt>(outBuf.size());
            result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                inflateEnd(&z);
                std::fclose(src);
                std::fclose(dst);
                return Fail(5, "corrupt data", out);
            }
            std::fwrite(outBuf.data(), 1, outBuf.size() - z.avail_out, dst);
        }
    }
    if (inflating)
        inflateEnd(&z);
    std::fclose(src);
    const bool written = std::fclose(dst) == 0;
    if (result != Z_STREAM_END)
        return Fail(5, "truncated data", out);
    return written ? 0 : Fail(7, "cannot write the output", out);
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv + 1, argv + count);
    ::LocalFree(argv);

    if (const wchar_t* log = ::_wgetenv(L"QUARNEL_STANDIN_LOG")) {
        if (std::FILE* f = ::_wfopen(log, L"ab")) {
            for (const std::wstring& a : args)
                std::fprintf(f, "%s\n", Utf8(a).c_str());
            std::fclose(f);
        }
    }
    // The runtime's own options before -jar.
    while (!args.empty() && args.front().rfind(L"-X", 0) == 0)
        args.erase(args.begin());
    // kxabe's options before IN OUT: --progress FILE, --limit BYTES.
    if (args.size() >= 5 && args[0] == L"-jar" && args[2] == L"unpack") {
        std::size_t at = 3;
        while (at + 1 < args.size() && (args[at] == L"--progress" || args[at] == L"--limit"))
            at += 2;
        if (args.size() == at + 2)
            args = {args[0], args[1], args[2], args[at], args[at + 1]};
    }
    if (args.size() == 5 && args[0] == L"-jar" && args[2] == L"unpack") {
        if (::GetFileAttributesW(args[1].c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr, "Error: Unable to access jarfile %s\n", Utf8(args[1]).c_str());
            return 1;
        }
        return Unpack(args[3], args[4]);
    }
    std::fputs("Usage: java [options] -jar <jarfile> [args...]\n"
               "    -version      print product version to the error stream and exit\n"
               "(quarnel test stand-in)\n",
               stderr);
    return 1;
}

#include "job/header_cut.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/reporting.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel {
namespace {

// The stream must start within this many offsets; the vendor header is short.
constexpr std::int64_t kSearchOffsets = 101;
// Bounded copy blocks: a backup of many GiB never sits in memory.
constexpr std::size_t kCopyBlock = 1 << 20;

std::string FullPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

std::string Reason(int code)
{
    return platform::SystemErrorText(code);
}

[[noreturn]] void ThrowReadError(const std::string& path, int code)
{
    throw Error("Cannot read file \"" + path + "\". " + Reason(code));
}

[[noreturn]] void ThrowWriteError(const std::string& path, int code)
{
    throw Error("Cannot write file \"" + path + "\". " + Reason(code));
}

// One open file and the full path its messages name.
class File {
public:
    File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd() const { return fd_.Get(); }
    const std::string& path() const { return path_; }

    // A delayed write error (NFS, a full disk) can surface only here.
    void Close()
    {
        if (::close(fd_.Release()) != 0)
            ThrowWriteError(path_, errno);
    }

private:
    platform::UniqueFd fd_;
    std::string path_;
};

File OpenSource(const std::string& path)
{
    // Read-only: the backup is never written, and a read-only backup must work.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int code = errno;
    if (fd < 0)
        throw Error("Cannot open file \"" + FullPath(path) + "\". " + Reason(code));
    return File(fd, FullPath(path));
}

File CreateTemp(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int code = errno;
    if (fd < 0)
        throw Error("Cannot create file \"" + FullPath(path) + "\". " + Reason(code));
    return File(fd, FullPath(path));
}

// One byte at `offset`, or -1 when there is none there. Read errors throw.
int ByteAt(const File& f, std::int64_t offset)
{
    unsigned char b = 0;
    const ssize_t n = ::pread(f.fd(), &b, 1, static_cast<off_t>(offset));
    if (n < 0)
        ThrowReadError(f.path(), errno);
    return n == 1 ? b : -1;
}

// Offset of the first 'A' 'N' pair whose both bytes lie inside the file and
// which starts within the search window; -1 when there is none or a probe
// failed (that failure counts as "not recognised" and is not reported).
std::int64_t FindMarker(const File& src)
{
    try {
        for (std::int64_t i = 0; i < kSearchOffsets; ++i) {
            if (ByteAt(src, i) == 0x41 && ByteAt(src, i + 1) == 0x4E)
                return i;
        }
    } catch (const std::exception&) {
    }
    return -1;
}

// Through a bounded buffer.
void CopyByBlocks(const detail::FileRef& src, const detail::FileRef& dst, std::int64_t offset,
                  std::int64_t count)
{
    const std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    while (count > 0) {
        const std::size_t want = count < static_cast<std::int64_t>(kCopyBlock)
                                     ? static_cast<std::size_t>(count)
                                     : kCopyBlock;
        const ssize_t got = ::pread(src.fd, buf.get(), want, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowReadError(src.path, errno);
        }
        if (got == 0)
            ThrowReadError(src.path, EIO); // the file shrank while we copied it
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(dst.fd, buf.get() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                ThrowWriteError(dst.path, errno);
            }
            done += put;
        }
        offset += got;
        count -= got;
    }
}

} // namespace

// The kernel's file-to-file copy where the file systems allow it, so the
// payload does not pass through our memory at all; blocks otherwise.
void detail::CopyTail(const FileRef& src, const FileRef& dst, std::int64_t offset,
                      std::int64_t count, CopyWay way)
{
#if defined(__linux__)
    if (way == CopyWay::BlocksOnly)
        return CopyByBlocks(src, dst, offset, count);
    loff_t in = offset;
    bool copiedAny = false;
    while (count > 0) {
        const std::size_t want = count < (std::int64_t{1} << 30) ? static_cast<std::size_t>(count)
                                                                  : std::size_t{1} << 30;
        const ssize_t n = ::copy_file_range(src.fd, &in, dst.fd, nullptr, want, 0);
        if (n < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            const bool unsupported = code == EXDEV || code == ENOSYS || code == EOPNOTSUPP ||
                                     code == EINVAL;
            if (unsupported && !copiedAny)
                return CopyByBlocks(src, dst, offset, count);
            if (code == EFBIG || code == ENOSPC || code == EDQUOT)
                ThrowWriteError(dst.path, code);
            ThrowReadError(src.path, code);
        }
        if (n == 0)
            ThrowReadError(src.path, EIO);
        copiedAny = true;
        count -= n;
    }
#else
    (void)way;
    CopyByBlocks(src, dst, offset, count);
#endif
}

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

bool IsTemporaryFile(const std::string& sourcePath, const std::string& temporaryPath)
{
    return sourcePath == temporaryPath || SameFile(sourcePath, temporaryPath);
}

std::string TemporaryFileRefusal(const std::string& sourcePath)
{
    return "不能处理文件“" + platform::FileNamePart(sourcePath) +
           "”：这个名字留给转换用的临时文件，请将备份文件改名后重新打开。";
}

void CutBackupHeader(const std::string& sourcePath, std::string& tempPath)
{
    AddLog("正在准备转换处理");
    tempPath.clear();
    const std::string temp = platform::FolderPart(sourcePath) + "tmp_" + ".tmp";

    // Deleting or truncating the temporary file would destroy a backup that
    // is itself that file (by name, or through a link).
    if (IsTemporaryFile(sourcePath, temp)) {
        AddLog(TemporaryFileRefusal(sourcePath));
        return;
    }

    platform::RemoveFile(temp);
    try {
        File src = OpenSource(sourcePath);
        File dst = CreateTemp(temp);
        const std::int64_t marker = FindMarker(src);
        if (marker < 0) {
            AddLog("转换剪切异常：识别文件错误！");
            dst.Close();
            return;
        }
        tempPath = temp;
        struct stat st {};
        if (::fstat(src.fd(), &st) != 0)
            ThrowReadError(src.path(), errno);
        detail::CopyTail({src.fd(), src.path()}, {dst.fd(), dst.path()}, marker,
                         static_cast<std::int64_t>(st.st_size) - marker);
        dst.Close();
    } catch (const std::exception& e) {
        AddLog(std::string("准备转换时出现异常:") + e.what());
    }
}

} // namespace quarnel

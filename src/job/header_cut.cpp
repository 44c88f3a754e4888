#include "job/header_cut.h"

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/reporting.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace quarnel {
namespace {

// The stream must start within this many offsets; the vendor header is short.
constexpr std::int64_t kSearchOffsets = 101;
// Bounded copy blocks: a backup of many GiB never sits in memory.
constexpr std::size_t kCopyBlock = 1 << 20;

std::string FullPath(const std::string& path)
{
    return platform::AbsolutePath(path);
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
        int code = 0;
        if (!platform::CloseFile(fd_.Release(), &code))
            ThrowWriteError(path_, code);
    }

private:
    platform::UniqueFd fd_;
    std::string path_;
};

File OpenSource(const std::string& path)
{
    // Read-only: the backup is never written, and a read-only backup must work.
    int code = 0;
    const int fd = platform::OpenForReading(path, &code);
    if (fd < 0)
        throw Error("Cannot open file \"" + FullPath(path) + "\". " + Reason(code));
    return File(fd, FullPath(path));
}

File CreateTemp(const std::string& path)
{
    int code = 0;
    const int fd = platform::CreateForWriting(path, &code);
    if (fd < 0)
        throw Error("Cannot create file \"" + FullPath(path) + "\". " + Reason(code));
    return File(fd, FullPath(path));
}

// One byte at `offset`, or -1 when there is none there. Read errors throw.
int ByteAt(const File& f, std::int64_t offset)
{
    unsigned char b = 0;
    int code = 0;
    const long long n = platform::ReadAt(f.fd(), &b, 1, static_cast<std::uint64_t>(offset), &code);
    if (n < 0)
        ThrowReadError(f.path(), code);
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
        int code = 0;
        const long long got =
            platform::ReadAt(src.fd, buf.get(), want, static_cast<std::uint64_t>(offset), &code);
        if (got < 0)
            ThrowReadError(src.path, code);
        if (got == 0) // the file shrank while we copied it
            ThrowReadError(src.path, platform::TruncatedFileError());
        if (!platform::WriteAll(dst.fd, buf.get(), static_cast<std::size_t>(got), &code))
            ThrowWriteError(dst.path, code);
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
    if (way == CopyWay::BlocksOnly)
        return CopyByBlocks(src, dst, offset, count);
    int code = 0;
    switch (platform::CopyInKernel(src.fd, static_cast<std::uint64_t>(offset), dst.fd,
                                   static_cast<std::uint64_t>(count), &code)) {
    case platform::KernelCopy::Done: return;
    case platform::KernelCopy::Unsupported: return CopyByBlocks(src, dst, offset, count);
    case platform::KernelCopy::WriteFailed: ThrowWriteError(dst.path, code);
    case platform::KernelCopy::ReadFailed: ThrowReadError(src.path, code);
    }
}

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    return platform::SameFile(a, b);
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
        int code = 0;
        const long long size = platform::SizeOf(src.fd(), &code);
        if (size < 0)
            ThrowReadError(src.path(), code);
        detail::CopyTail({src.fd(), src.path()}, {dst.fd(), dst.path()}, marker,
                         static_cast<std::int64_t>(size) - marker);
        dst.Close();
    } catch (const std::exception& e) {
        AddLog(std::string("准备转换时出现异常:") + e.what());
    }
}

} // namespace quarnel

#include "job/header_cut.h"

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/messages.h"
#include "stream/sniff.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>

namespace quarnel {
namespace {

// Bounded copy blocks: a backup of many GiB never sits in memory.
constexpr std::size_t kCopyBlock = 1 << 20;

std::string FullPath(const std::string& path)
{
    return platform::AbsolutePath(path);
}

// Bytes between progress reports and stop checks.
constexpr std::int64_t kReportEvery = std::int64_t{64} << 20;

struct StopCopy {};

[[noreturn]] void ThrowReadError(const std::string& path, int code)
{
    throw detail::CopyFailure{UserMessage(Msg::FileRead, {path, UserMessage::SystemError(code)})};
}

[[noreturn]] void ThrowWriteError(const std::string& path, int code)
{
    throw detail::CopyFailure{UserMessage(Msg::FileWrite, {path, UserMessage::SystemError(code)})};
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

File CreateTemp(const std::string& path)
{
    int code = 0;
    const int fd = platform::CreateForWriting(path, &code);
    if (fd < 0)
        throw detail::CopyFailure{
            UserMessage(Msg::FileCreate, {FullPath(path), UserMessage::SystemError(code)})};
    return File(fd, FullPath(path));
}

// Through a bounded buffer.
void CopyByBlocks(const detail::FileRef& src, const detail::FileRef& dst, std::int64_t offset,
                  std::int64_t count, const detail::CopyProgress& progress)
{
    std::int64_t sinceReport = 0;
    const std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    while (count > 0) {
        const std::size_t want =
            count < static_cast<std::int64_t>(kCopyBlock) ? static_cast<std::size_t>(count) : kCopyBlock;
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
        sinceReport += got;
        if (progress && sinceReport >= kReportEvery) {
            sinceReport = 0;
            if (!progress(offset))
                throw StopCopy{};
        }
    }
}


// The kernel's file-to-file copy where the file systems allow it, so the
// payload does not pass through our memory at all; blocks otherwise. Bounded
// steps either way, so progress and a stop request are heard.
void CopyTailOrThrow(const detail::FileRef& src, const detail::FileRef& dst, std::int64_t offset,
                     std::int64_t count, detail::CopyWay way, const detail::CopyProgress& progress)
{
    if (way == detail::CopyWay::BlocksOnly)
        return CopyByBlocks(src, dst, offset, count, progress);
    bool copiedAny = false;
    while (count > 0) {
        const std::int64_t step = std::min(count, kReportEvery);
        int code = 0;
        switch (platform::CopyInKernel(src.fd, static_cast<std::uint64_t>(offset), dst.fd,
                                       static_cast<std::uint64_t>(step), &code)) {
        case platform::KernelCopy::Done:
            break;
        case platform::KernelCopy::Unsupported:
            if (!copiedAny)
                return CopyByBlocks(src, dst, offset, count, progress);
            ThrowWriteError(dst.path, code);
        case platform::KernelCopy::WriteFailed:
            ThrowWriteError(dst.path, code);
        case platform::KernelCopy::ReadFailed:
            ThrowReadError(src.path, code);
        }
        copiedAny = true;
        offset += step;
        count -= step;
        if (progress && !progress(offset))
            throw StopCopy{};
    }
}

} // namespace

bool detail::CopyTail(const FileRef& src, const FileRef& dst, std::int64_t offset, std::int64_t count,
                      CopyWay way, const CopyProgress& progress)
{
    try {
        CopyTailOrThrow(src, dst, offset, count, way, progress);
    } catch (const StopCopy&) {
        return false;
    }
    return true;
}

bool IsTemporaryFile(const std::string& sourcePath, const std::string& temporaryPath)
{
    return sourcePath == temporaryPath || platform::SameFile(sourcePath, temporaryPath);
}

Result<Done> CutBackupHeader(const std::string& sourcePath, const std::string& temporaryPath,
                             StageReporter& reporter)
{
    reporter.Log(UserMessage(Msg::CutStart));
    const std::string name = platform::FileNamePart(sourcePath);
    // Deleting or truncating the temporary file would destroy a backup that
    // is itself that file (by name, or through a link).
    if (IsTemporaryFile(sourcePath, temporaryPath))
        return Failure::Unsupported(UserMessage(Msg::BackupIsTemporary, {name}));

    // The stream is where the streaming converter finds it, and a header it
    // would refuse is refused here in its words, before any copy.
    const Result<stream::Sniffed> sniffed = stream::SniffBackup(sourcePath);
    if (!sniffed)
        return sniffed.failure();
    if (!sniffed->header || sniffed->headerProblem == stream::Problem::NotABackup)
        return Failure::Unsupported(UserMessage(Msg::CutNoMarker, {name}));
    if (!sniffed->header->ok())
        return sniffed->header->failure();
    const auto marker = static_cast<std::int64_t>((*sniffed->header)->streamStart);

    // Read-only: the backup is never written, and a read-only backup must work.
    int code = 0;
    const int sfd = platform::OpenForReading(sourcePath, &code);
    if (sfd < 0)
        return Failure::Unreadable(UserMessage(Msg::BackupUnreadable,
                                               {FullPath(sourcePath), UserMessage::SystemError(code)}));
    File src(sfd, FullPath(sourcePath));
    const long long size = platform::SizeOf(src.fd(), &code);
    if (size < 0)
        return Failure::Unreadable(UserMessage(Msg::BackupUnreadable,
                                               {src.path(), UserMessage::SystemError(code)}));
    const auto total = static_cast<std::uint64_t>(size);
    const UserMessage step(Msg::StepCut);
    try {
        platform::RemoveFile(temporaryPath);
        File dst = CreateTemp(temporaryPath);
        reporter.Progress(step, static_cast<std::uint64_t>(marker), total);
        const bool whole =
            detail::CopyTail({src.fd(), src.path()}, {dst.fd(), dst.path()}, marker, size - marker,
                             detail::CopyWay::KernelFirst, [&](std::int64_t at) {
                                 reporter.Progress(step, static_cast<std::uint64_t>(at), total);
                                 return !reporter.StopRequested();
                             });
        if (!whole)
            return Failure::Stopped();
        dst.Close();
        reporter.Progress(step, total, total);
    } catch (const detail::CopyFailure& e) {
        return Failure::Failed(UserMessage(Msg::CutFailed, {e.message}));
    } catch (const std::exception& e) {
        return Failure::Failed(UserMessage(Msg::CutFailed, {e.what()}));
    }
    return Done{};
}

} // namespace quarnel

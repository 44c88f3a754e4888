#include "job/run_pro.h"

#include "archive/extract.h"
#include "job/command_runner.h"
#include "job/header_cut.h"
#include "platform/files.h"
#include "report/reporting.h"
#include "report/settings.h"

#include <exception>
#include <thread>

namespace quarnel {
namespace {

const char* const kCutFailed = "剪切处理失败！！！！";
const char* const kUnpacking = "正在解压文件，大文件可能需要更长时间，请稍候......";
const char* const kConversionFailed = "转换处理失败！！！！";
const char* const kUnsupported = "不支持的类型！转换处理失败！！！！";
const char* const kExtractionFailed = "提取失败：";

// An error that its step has already logged with the "提取失败：" line.
struct AlreadyLogged {};

// The extraction routines log "提取失败：" and the error's text themselves
// before any error leaves them (archive/extract.h).
template <class Run>
void LoggingItsFailure(Run run)
{
    try {
        run();
    } catch (const std::exception&) {
        throw AlreadyLogged{};
    }
}

} // namespace

TRunProThread::TRunProThread(const std::string& fileName) : FileName(fileName)
{
    // Last statement: the object is whole before its thread can touch it (the
    // class is final, so no derived constructor runs after this).
    std::thread(&TRunProThread::ThreadMain, this).detach();
}

TRunProThread::~TRunProThread() = default;

void TRunProThread::ThreadMain(TRunProThread* self)
{
    self->Execute();
    delete self;
    // After the object is gone: from here on a new job may start.
    ReportJobEnded();
}

void TRunProThread::Execute()
{
    try {
        ProcessBackup();
    } catch (...) {
        // Nothing left to report: ProcessBackup has logged what it could and
        // unlocked the inputs.
    }
}

void TRunProThread::ProcessBackup()
{
    if (!CheckJava()) {
        AddLog(kJavaMissingLine);
        return;
    }
    SetControlsEnabled(false);
    // Errors without a message text end the job quietly after the unlocking.
    std::exception_ptr unreported;
    try {
        XiaomiRoad();
        OppoRoad();
    } catch (const AlreadyLogged&) {
    } catch (const std::exception& e) {
        AddLog(std::string(kExtractionFailed) + e.what());
    } catch (...) {
        unreported = std::current_exception();
    }
    SetControlsEnabled(true);
    if (unreported)
        std::rethrow_exception(unreported);
}

void TRunProThread::XiaomiRoad()
{
    if (PhoneBrand() != "mi")
        return;
    const std::string temporary = platform::FolderPart(FileName) + "tmp_.tmp";
    // The job deletes and writes both temporary names: never let one of them
    // be the backup itself.
    if (IsTemporaryFile(FileName, temporary) || IsTemporaryFile(FileName, temporary + ".tar")) {
        AddLog(TemporaryFileRefusal(FileName));
        return;
    }

    std::string tempPath;
    CutBackupHeader(FileName, tempPath);
    if (tempPath.empty()) {
        AddLog(kCutFailed);
        platform::RemoveFile(temporary);
        return;
    }
    if (!platform::FileExists(tempPath))
        return;

    AddLog(kUnpacking);
    const std::string tarPath = tempPath + ".tar";
    if (!UnpackBackup(tempPath, tarPath)) {
        AddLog(kConversionFailed);
        platform::RemoveFile(tarPath);
        return;
    }
    platform::RemoveFile(tempPath);

    switch (DetectBackupKind(tarPath)) {
    case bkWeChat:
        ExtractStream_wx(tarPath, SavePath(), "\\MicroMsg\\");
        break;
    case bkQQ:
        ExtractStream_qq(tarPath, SavePath(), "\\com.tencent.mobileqq\\");
        break;
    case bkUnknown:
        AddLog(kUnsupported);
        platform::RemoveFile(tarPath);
        break;
    case bkWeChatOppo:
    case bkQQOppo:
        // An OPPO layout inside an Android backup: left for the user to look at.
        break;
    }
}

void TRunProThread::OppoRoad()
{
    if (PhoneBrand() != "oppo")
        return;
    if (!platform::FileExists(FileName))
        return;
    switch (DetectBackupKind(FileName)) {
    case bkWeChatOppo:
        ExtractStream_wx_oppo(FileName, SavePath(), "MicroMsg\\");
        break;
    case bkQQOppo:
        ExtractStream_qq_oppo(FileName, SavePath(), "databases", "files");
        break;
    case bkUnknown:
    case bkWeChat:
    case bkQQ:
        break;
    }
}

// The steps forward to the free functions, which the window and the tests
// also call without a worker.

void TRunProThread::CutBackupHeader(const std::string& sourcePath, std::string& tempPath)
{
    quarnel::CutBackupHeader(sourcePath, tempPath);
}

bool TRunProThread::CheckJava()
{
    return quarnel::CheckJava();
}

bool TRunProThread::UnpackBackup(const std::string& inputPath, const std::string& outputPath)
{
    return quarnel::UnpackBackup(inputPath, outputPath);
}

TBackupKind TRunProThread::DetectBackupKind(const std::string& archivePath)
{
    return quarnel::DetectBackupKind(archivePath);
}

void TRunProThread::ExtractStream_wx(const std::string& tarPath, const std::string& outputFolder,
                                     const std::string& marker)
{
    LoggingItsFailure([&] { quarnel::ExtractStream_wx(tarPath, outputFolder, marker); });
}

void TRunProThread::ExtractStream_wx_oppo(const std::string& tarPath,
                                          const std::string& outputFolder,
                                          const std::string& marker)
{
    LoggingItsFailure([&] { quarnel::ExtractStream_wx_oppo(tarPath, outputFolder, marker); });
}

void TRunProThread::ExtractStream_qq(const std::string& tarPath, const std::string& outputFolder,
                                     const std::string& marker)
{
    LoggingItsFailure([&] { quarnel::ExtractStream_qq(tarPath, outputFolder, marker); });
}

void TRunProThread::ExtractStream_qq_oppo(const std::string& tarPath,
                                          const std::string& outputFolder,
                                          const std::string& firstMarker,
                                          const std::string& secondMarker)
{
    LoggingItsFailure([&] {
        quarnel::ExtractStream_qq_oppo(tarPath, outputFolder, firstMarker, secondMarker);
    });
}

} // namespace quarnel

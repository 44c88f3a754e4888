#pragma once
// The extraction worker: one thread per opened backup file. It frees itself
// when its job ends and reports only through AddLog, SetControlsEnabled and,
// once its thread body has returned, ReportJobEnded.

#include "archive/detect.h"

#include <string>

namespace quarnel {

// The Java check's answers in the log: the job logs the second when no Java
// runtime answers, a front end's check button either.
inline constexpr char kJavaPresentLine[] = "本机JAVA环境正常，可以使用！";
inline constexpr char kJavaMissingLine[] =
    "本机未安装JAVA环境！操作失败！可百度一下：\"JAVA jre下载\" 并安装，之后重新运行本程序。";

// Final: the constructor starts the thread, which calls Execute and finally
// deletes the object, so no derived part may still be under construction.
class TRunProThread final {
public:
    // Stores the file's full path and starts the thread. The caller neither
    // frees the worker nor waits for it.
    explicit TRunProThread(const std::string& fileName);
    virtual ~TRunProThread();
    TRunProThread(const TRunProThread&) = delete;
    TRunProThread& operator=(const TRunProThread&) = delete;

protected:
    // The thread body: runs ProcessBackup and drops any error that escapes.
    virtual void Execute();

    // The job.
    void ProcessBackup();

    // The job's steps; none of them reads the worker's state.
    void CutBackupHeader(const std::string& sourcePath, std::string& tempPath);
    bool CheckJava();
    bool UnpackBackup(const std::string& inputPath, const std::string& outputPath);
    TBackupKind DetectBackupKind(const std::string& archivePath);
    void ExtractStream_wx(const std::string& tarPath, const std::string& outputFolder,
                          const std::string& marker);
    void ExtractStream_wx_oppo(const std::string& tarPath, const std::string& outputFolder,
                               const std::string& marker);
    void ExtractStream_qq(const std::string& tarPath, const std::string& outputFolder,
                          const std::string& marker);
    void ExtractStream_qq_oppo(const std::string& tarPath, const std::string& outputFolder,
                               const std::string& firstMarker, const std::string& secondMarker);

    const std::string FileName;

private:
    static void ThreadMain(TRunProThread* self);
    void XiaomiRoad();
    void OppoRoad();
};

} // namespace quarnel

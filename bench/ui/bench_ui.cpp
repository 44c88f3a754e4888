// How responsive the window stays while a job runs: the longest gap between
// two turns of the user-interface thread's event loop while a real job
// extracts a large OPPO backup, beside the same measurement with no job for
// as long, each the median of ROUNDS rounds, with the machine's load.
// Usage: quarnel_bench_ui [SIZE_MIB [ROUNDS]]   (default 2048 and 3)

#include "app/main_window.h"
#include "app/startup.h"
#include "measure.h"
#include "skin/controls.h"
#include "skin/log_view.h"
#include "skin/skin_util.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quarnel::app;
namespace skin = quarnel::skin;

namespace {

// Gaps between turns of the event loop, seen by a timer that asks for one
// turn every millisecond.
class GapProbe {
public:
    GapProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            gaps_.push_back(clock_.nsecsElapsed() / 1e6);
            clock_.restart();
        });
    }
    void Start()
    {
        gaps_.clear();
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double Longest() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
    double Percentile(double share) const
    {
        if (gaps_.empty())
            return 0;
        std::vector<double> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(share * static_cast<double>(sorted.size() - 1))];
    }
    size_t Turns() const { return gaps_.size(); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<double> gaps_;
};

bool MakeBackup(const QString& path, int mib)
{
    // An OPPO WeChat backup whose database is large, made by the sample maker.
    const QString code =
        QStringLiteral("import sys; sys.path.insert(0, sys.argv[1]); import quarnel_samples as s\n"
                       "entries = [(p, int(sys.argv[3]) << 20 if p.endswith('EnMicroMsg.db') else d)"
                       " for p, d in s.OPPO_WECHAT_ENTRIES]\n"
                       "s.make_tar(sys.argv[2], entries)\n");
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), code, QStringLiteral(QUARNEL_SOURCE_ROOT "/tools/samples"), path,
                  QString::number(mib)});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

void RunFor(double ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window remembers its choices: in a home of the run's own, never
    // in the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    const int mib = argc > 1 ? std::atoi(argv[1]) : 2048;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir work;
    const QString backup = work.filePath(QStringLiteral("com.tencent.mm.tar"));
    const QString output = work.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    std::printf("making a %d MiB OPPO backup...\n", mib);
    std::fflush(stdout);
    if (!MakeBackup(backup, mib)) {
        std::fprintf(stderr, "quarnel_bench_ui: the sample maker failed\n");
        return 1;
    }

    const std::unique_ptr<MainWindow> window = CreateMainWindow();
    window->show();
    window->OnBrandOppo();
    skin::Child<skin::Edit>(window.get(), "pathEdit")->setText(output);
    window->FileDialog().Runner = [&](OpenDialog& dialog) {
        dialog.FileName = backup;
        return true;
    };
    RunFor(300);

    GapProbe probe;
    const QString written = output + QStringLiteral("/微信备份");
    std::vector<double> jobGaps, idleGaps;
    qint64 bytes = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Each job writes into an empty folder, as the first one did.
        QDir(written).removeRecursively();
        const double load = quarnel::bench::LoadAverage();
        QElapsedTimer jobClock;
        probe.Start();
        jobClock.start();
        window->OnOpenBackup();
        while (window->JobRunning())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double jobMs = static_cast<double>(jobClock.elapsed());
        probe.Stop();
        jobGaps.push_back(probe.Longest());
        const double jobP99 = probe.Percentile(0.99);
        const size_t jobTurns = probe.Turns();
        const QStringList log = skin::Child<skin::LogView>(window.get(), "logView")->Lines();

        probe.Start();
        RunFor(jobMs);
        probe.Stop();
        idleGaps.push_back(probe.Longest());

        bytes = 0;
        for (QDirIterator it(written, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            bytes += QFileInfo(it.next()).size();
        std::printf("round %d, load %.1f: job %.0f ms, %zu log lines, %.1f MiB written, last line: %s\n",
                    round, load, jobMs, static_cast<size_t>(log.size()), bytes / 1048576.0,
                    qPrintable(log.value(log.size() - 1)));
        std::printf("  longest event-loop gap during the job: %.1f ms (99th percentile %.2f ms, %zu turns)\n",
                    jobGaps.back(), jobP99, jobTurns);
        std::printf("  longest event-loop gap with no job:    %.1f ms (99th percentile %.2f ms, %zu turns)\n",
                    idleGaps.back(), probe.Percentile(0.99), probe.Turns());
        std::fflush(stdout);
    }
    const double jobLongest = quarnel::bench::Median(jobGaps);
    std::printf("median of %d: longest gap during the job %.1f ms, with no job %.1f ms; load %.1f at the end\n",
                rounds, jobLongest, quarnel::bench::Median(idleGaps), quarnel::bench::LoadAverage());
    std::printf("target: no gap above 50 ms during the job: %s\n", jobLongest <= 50 ? "met" : "MISSED");
    return bytes >= static_cast<qint64>(mib) << 20 ? 0 : 1;
}

// The window's station under many receivers: one wren-sim plugged in alone, then N (default 32)
// plugged in one after another, each a process of its own at 115200 baud, paced at the line rate,
// with a firmware image of --image-kib KiB (default 64). Prints the wall time from the first plug
// to the last receiver done against one receiver's alone, the worst and 99th-percentile lateness
// of a 10 ms timer on the GUI thread while the tiles update (the goal: a click answered within
// 100 ms), and the CPU of the GUI thread (the window's share; the goal is at most 5 % of a core)
// and of the whole process (the sessions' threads too) over the time the N were being written.
// Run it through bench/gui_station.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QCheckBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/station_window.h"
#include "bench/bench_config.h"
#include "serial/com_ports.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 115200;
// Past the numbers of the serial devices a machine has of its own (COM1-32: ttyS0-31).
constexpr int kFirstCom = 40;
constexpr auto kLimit = 600s;

double CpuSeconds(int who) {
    rusage r{};
    ::getrusage(who, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Serves the window's events (the GUI thread sleeps between them) until done holds or the limit
// passes; done is checked every 20 ms.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || Clock::now() > until) loop.quit();
    });
    check.start();
    if (!done()) loop.exec();
    return done();
}

void Spin(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    SpinUntil([until] { return Clock::now() >= until; }, std::chrono::milliseconds(ms + 1000));
}

// A 10 ms timer on the GUI thread and how late it fired.
class LateTimer {
public:
    LateTimer() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (m_last != Clock::time_point{}) {
                m_late.push_back(std::chrono::duration<double, std::milli>(now - m_last).count() -
                                 10.0);
            }
            m_last = now;
        });
    }
    void Start() {
        m_late.clear();
        m_last = {};
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    double Worst() const { return m_late.empty() ? 0 : *std::max_element(m_late.begin(), m_late.end()); }
    double P99() const {
        if (m_late.empty()) return 0;
        std::vector<double> sorted = m_late;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() * 99 / 100];
    }

private:
    QTimer m_timer;
    Clock::time_point m_last{};
    std::vector<double> m_late;
};

std::unique_ptr<QProcess> PlugIn(int com, const std::filesystem::path& config) {
    auto sim = std::make_unique<QProcess>();
    sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->start(QStringLiteral(WREN_SIM_BINARY),
               {"--com", QString::number(com), "--baud", QString::number(kRate), "--config-dir",
                QString::fromStdString(config.string()), "--fixed-sky", "--boot-time", "0.3"});
    // Linked in the ports folder once it runs; one that ended at once says why on stderr.
    // The GUI thread goes on serving the window meanwhile, as its lateness is measured.
    SpinUntil(
        [&] {
            return std::filesystem::exists(wren::ComEntryPath(com)) ||
                   sim->state() == QProcess::NotRunning;
        },
        10s);
    if (!std::filesystem::exists(wren::ComEntryPath(com))) return nullptr;
    return sim;
}

void Unplug(std::unique_ptr<QProcess>& sim) {
    sim->terminate();
    sim->waitForFinished(5000);
    sim.reset();
}

int DoneCount(const wren::StationWindow& window) {
    return window.Board().Counts().done + window.Board().Counts().failed;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 32;
    int imageKib = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--receivers") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--image-kib") == 0) imageKib = std::atoi(argv[i + 1]);
    }
    if (count < 1 || count > 96 || imageKib < 1 || imageKib > 4096) {
        std::fprintf(stderr, "usage: gui_station_bench [--receivers 1..96] [--image-kib 1..4096]\n");
        return 2;
    }
    wren::bench::BenchConfig config;
    if (!config.Ok()) return 1;
    std::filesystem::current_path(config.Dir());
    {
        std::ofstream image("prom.bin", std::ios::binary);
        for (long i = 0; i < imageKib * 1024L; ++i) image.put(static_cast<char>(i * 7 + 3));
    }
    QApplication app(argc, argv);
    // The firmware warning, answered as a person would.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();

    wren::StationWindow window(wren::TaskId::Firmware);
    window.SetLogPath(QString::fromStdString((config.Dir() / "service.log").string()));
    window.FeedbackBox()->setChecked(true);
    window.resize(1280, 800);
    window.show();
    if (!window.StartStation() || !SpinUntil([&] { return window.Watching(); }, 30s)) {
        std::fprintf(stderr, "gui_station_bench: the station did not start: %s\n",
                     qPrintable(window.Note()));
        return 1;
    }
    answer.stop();
    std::printf("station: %d receivers at %d baud, paced, image %d KiB, window 1280x800\n", count,
                kRate, imageKib);

    // One receiver alone.
    auto start = Clock::now();
    auto one = PlugIn(kFirstCom, config.Dir());
    if (!one) {
        std::fprintf(stderr, "gui_station_bench: wren-sim did not start\n");
        return 1;
    }
    if (!SpinUntil([&] { return DoneCount(window) == 1; }, kLimit)) {
        std::fprintf(stderr, "gui_station_bench: the first receiver was not serviced\n");
        return 1;
    }
    const double alone = std::chrono::duration<double>(Clock::now() - start).count();
    Unplug(one);
    SpinUntil([&] { return window.Board().Tiles()[0].state.phase == wren::StationPhase::Waiting; },
              30s);
    std::printf("one receiver: %.1f s from plug to done\n", alone);

    // N, one after another.
    LateTimer late;
    late.Start();
    const double guiBefore = CpuSeconds(RUSAGE_THREAD);
    const double allBefore = CpuSeconds(RUSAGE_SELF);
    const int redrawsBefore = window.Redraws();
    start = Clock::now();
    std::vector<std::unique_ptr<QProcess>> sims;
    for (int i = 0; i < count; ++i) {
        sims.push_back(PlugIn(kFirstCom + 1 + i, config.Dir()));
        if (!sims.back()) {
            std::fprintf(stderr, "gui_station_bench: wren-sim %d did not start\n", kFirstCom + 1 + i);
            return 1;
        }
        Spin(20);
    }
    // While every receiver is being written: the window's share then.
    double writingGui = 0, writingAll = 0, writingWall = 0;
    const bool allWriting = SpinUntil(
        [&] {
            int writing = 0;
            for (const auto& tile : window.Board().Tiles()) {
                writing += tile.state.phase == wren::StationPhase::Writing;
            }
            return writing >= count;
        },
        120s);
    if (allWriting) {
        const double gui0 = CpuSeconds(RUSAGE_THREAD), all0 = CpuSeconds(RUSAGE_SELF);
        const auto t0 = Clock::now();
        Spin(3000);
        writingWall = std::chrono::duration<double>(Clock::now() - t0).count();
        writingGui = CpuSeconds(RUSAGE_THREAD) - gui0;
        writingAll = CpuSeconds(RUSAGE_SELF) - all0;
    }
    const bool finished = SpinUntil([&] { return DoneCount(window) == count + 1; }, kLimit);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    late.Stop();
    const double gui = CpuSeconds(RUSAGE_THREAD) - guiBefore;
    const double all = CpuSeconds(RUSAGE_SELF) - allBefore;
    const wren::StationCounts counts = window.Board().Counts();
    std::printf("%d receivers: %.1f s from the first plug to the last done (%.2f x one alone); "
                "%d done, %d failed (the first included)%s\n",
                count, wall, wall / alone, counts.done, counts.failed,
                finished ? "" : "; NOT ALL SERVICED");
    for (const auto& tile : window.Board().Tiles()) {
        if (tile.state.phase == wren::StationPhase::Failed) {
            std::printf("  %s failed: %s\n", tile.title.c_str(), tile.state.cause.c_str());
        }
    }
    std::printf("GUI thread: 10 ms timer late by at most %.1f ms (p99 %.1f ms); tiles redrawn "
                "%.1f times a second\n",
                late.Worst(), late.P99(), (window.Redraws() - redrawsBefore) / wall);
    std::printf("CPU over the whole run: GUI thread %.2f %% of a core, process %.1f %%\n",
                100 * gui / wall, 100 * all / wall);
    if (allWriting) {
        std::printf("CPU while all %d were being written (%.1f s): GUI thread %.2f %% of a core, "
                    "process %.1f %%\n",
                    count, writingWall, 100 * writingGui / writingWall,
                    100 * writingAll / writingWall);
    } else {
        std::printf("never all %d written at once\n", count);
    }
    std::fflush(stdout);
    for (auto& sim : sims) Unplug(sim);
    SpinUntil([&] { return !window.Engine()->AnyWriting(); }, 60s);
    window.StopStation();
    SpinUntil([&] { return !window.Running(); }, 60s);
    return finished ? 0 : 1;
}

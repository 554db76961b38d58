// How the window keeps up with a busy receiver: a worker thread drives the dialog logic with
// 10,000 list lines and 100 progress steps a second for 10 s (the reader's and a task's path into
// the window model), while a 10 ms timer on the GUI thread records how late it fires. Reports the
// worst and the 99th-percentile lateness, how long the 100,000th line took to be painted after it
// was added, the repaints, CPU time and peak RSS. Run it through bench/gui.
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_config.h"
#include "window/dialog_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDuration = 10s;
constexpr int kLinesPerMs = 10;       // 10,000 a second
constexpr int kProgressEveryMs = 10;  // 100 a second
constexpr int kTimerMs = 10;
constexpr int kTargetLine = 100000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Notes the first paint of the list that shows the target line's row count.
class PaintWatch : public QObject {
public:
    PaintWatch(wren::DialogWindow& dialog, const std::atomic<bool>& done)
        : m_dialog(dialog), m_done(done) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !shown && m_done.load() &&
            m_dialog.List()->model()->rowCount() >= kTargetLine) {
            shown = true;
            at = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
    bool shown = false;
    Clock::time_point at;

private:
    wren::DialogWindow& m_dialog;
    const std::atomic<bool>& m_done;
};

}  // namespace

int main(int argc, char** argv) {
    const wren::bench::BenchConfig config;
    if (!config.Ok()) return 1;

    QApplication app(argc, argv);
    wren::DialogWindow dialog;
    dialog.show();

    std::atomic<bool> targetAdded{false};
    Clock::time_point targetAddedAt;
    PaintWatch paints(dialog, targetAdded);
    dialog.List()->viewport()->installEventFilter(&paints);

    std::vector<double> lateness;
    lateness.reserve(2000);
    Clock::time_point lastTick = Clock::now();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTimerMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness.push_back(std::max(0.0, Ms(now - lastTick) - kTimerMs));
        lastTick = now;
    });

    std::atomic<bool> workerDone{false};
    int linesAdded = 0;
    std::thread worker;
    QTimer::singleShot(0, [&] {
        lastTick = Clock::now();
        tick.start();
        worker = std::thread([&] {
            std::string line =
                "$GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
            const auto start = Clock::now();
            int ms = 0;
            for (; Clock::now() - start < kDuration; ++ms) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
                for (int i = 0; i < kLinesPerMs; ++i) {
                    dialog.Logic().OnPostMsg(reinterpret_cast<unsigned char*>(line.data()));
                    if (++linesAdded == kTargetLine) {
                        targetAddedAt = Clock::now();
                        targetAdded = true;
                    }
                }
                if (ms % kProgressEveryMs == 0)
                    dialog.Logic().OnProgress((ms / kProgressEveryMs) % 101);
            }
            workerDone = true;
        });
    });

    // Runs until the worker has ended and the last line has been painted (or 10 s more passed).
    QTimer finish;
    finish.setInterval(50);
    QElapsedTimer grace;
    QObject::connect(&finish, &QTimer::timeout, [&] {
        if (!workerDone.load()) return;
        if (!grace.isValid()) grace.start();
        if ((paints.shown || linesAdded < kTargetLine) || grace.elapsed() > 10000) app.quit();
    });
    finish.start();
    const auto begun = Clock::now();
    app.exec();
    tick.stop();
    worker.join();
    const double wall = Ms(Clock::now() - begun) / 1000;

    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.empty() ? 0 : sorted.back();
    const double p99 = sorted.empty() ? 0 : sorted[static_cast<size_t>(0.99 * (sorted.size() - 1))];
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    std::printf("lines added            %d in %.1f s (%.0f a second)\n", linesAdded, wall,
                linesAdded / Ms(kDuration) * 1000);
    std::printf("list rows shown        %d\n", dialog.List()->model()->rowCount());
    std::printf("10 ms timer ticks      %zu\n", lateness.size());
    std::printf("timer lateness         worst %.1f ms, p99 %.1f ms\n", worst, p99);
    if (paints.shown) {
        std::printf("100,000th line shown   %.1f ms after it was added\n",
                    Ms(paints.at - targetAddedAt));
    } else {
        std::printf("100,000th line shown   never\n");
    }
    std::printf("CPU time               %.2f s\n", cpu);
    std::printf("peak RSS               %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("goal: no stall over 50 ms: %s\n", worst <= 50 ? "met" : "NOT met");

    dialog.done(0);
    return paints.shown ? 0 : 1;
}

// What the window costs at rest: at each rate, a fresh window beside a wren-sim (NMEA once a
// second, the fixed sky's five sentences, paced at the line rate), then connected to it, then
// connected after a task (the status query, which shows the busy bar while it waits), then closed
// again, once with the receiver view open and once with it closed. For each phase it reports the
// process's CPU time as a share of one core and its wake-ups a second (voluntary context switches,
// every thread counted); while connected, whether every sentence reached the list: the sentences
// come as GGA, GSA, GSV, GSV, RMC each second, so a line lost breaks that order. Run it through
// bench/gui.
#include <stdlib.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_config.h"
#include "serial/com_ports.h"
#include "window/dialog_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCom = 7;
constexpr int kWarmUpMs = 3000;  // connected, the first second's sentences shown
constexpr int kDefaultSeconds = 30;
constexpr const char* kCycle[] = {"$GPGGA", "$GPGSA", "$GPGSV", "$GPGSV", "$GPRMC"};
constexpr int kCycleLength = 5;

struct Usage {
    double cpuSeconds = 0;
    long voluntary = 0;
    long involuntary = 0;
};

Usage Now() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return {r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6,
            r.ru_nvcsw, r.ru_nivcsw};
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Where in the once-a-second cycle a row belongs, or -1.
int CyclePlace(const QString& row, int previous) {
    for (int i = 0; i < kCycleLength; ++i) {
        const int place = (previous + 1 + i) % kCycleLength;
        if (row.startsWith(QLatin1String(kCycle[place]))) return place;
    }
    return -1;
}

// What the window cost over one phase: CPU as a share of a core, wake-ups, and (while
// connected) whether every sentence reached the list. False when a sentence was lost.
bool Measure(wren::DialogWindow& dialog, const char* phase, int rate, int seconds, bool connected) {
    Wait(kWarmUpMs);
    const int firstRow = dialog.List()->model()->rowCount();
    const int refreshesBefore = dialog.ViewRefreshes();
    const Usage before = Now();
    const auto start = Clock::now();
    Wait(seconds * 1000);
    const Usage after = Now();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const int lastRow = dialog.List()->model()->rowCount();

    int breaks = 0;
    int place = -1;
    for (int row = firstRow; row < lastRow; ++row) {
        const QString text = dialog.List()->model()->index(row, 0).data().toString();
        const int next = CyclePlace(text, place);
        if (place >= 0 && next != (place + 1) % kCycleLength) ++breaks;
        place = next;
    }
    const int lines = lastRow - firstRow;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf(
        "%6d baud  %-24s %5.1f s  CPU %.2f s = %.2f %% of a core  wake-ups %.1f/s "
        "(involuntary %.1f/s)",
        rate, phase, wall, cpu, 100 * cpu / wall, (after.voluntary - before.voluntary) / wall,
        (after.involuntary - before.involuntary) / wall);
    if (connected) std::printf("  lines %d (%.2f/s), out of order %d", lines, lines / wall, breaks);
    // The receiver sends one epoch a second: the view is drawn at most once for each.
    if (connected && dialog.ViewOpen()) {
        std::printf("  view drawn %.2f/s", (dialog.ViewRefreshes() - refreshesBefore) / wall);
    }
    std::printf("\n");
    std::fflush(stdout);
    return connected ? breaks == 0 && lines > 0 : lines == 0;
}

// The status query from the context menu, as a person starts it, until it has ended: a task
// that shows the busy bar while it waits for the receiver's reply.
bool RunStatusQuery(wren::DialogWindow& dialog) {
    for (QAction* action : dialog.ContextMenu()->actions()) {
        if (action->data().toInt() == wren::IDC_STATUS_QUERY) action->trigger();
    }
    const auto until = Clock::now() + 30s;
    Wait(100);
    while (dialog.Logic().Busy() && Clock::now() < until) Wait(50);
    if (dialog.Logic().Busy() || !dialog.Logic().AgpsStatusShown()) {
        std::fprintf(stderr, "gui_connected_bench: the status query did not end with a reply\n");
        return false;
    }
    return true;
}

bool RunAt(int rate, bool viewOpen, int seconds, const std::filesystem::path& config) {
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(WREN_SIM_BINARY),
              {"--com", QString::number(kCom), "--baud", QString::number(rate), "--config-dir",
               QString::fromStdString(config.string()), "--fixed-sky"});
    const auto until = Clock::now() + 10s;
    while (!std::filesystem::exists(wren::ComEntryPath(kCom)) && Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    if (!std::filesystem::exists(wren::ComEntryPath(kCom))) {
        std::fprintf(stderr, "gui_connected_bench: wren-sim did not start\n");
        return false;
    }

    bool ok = true;
    {
        wren::DialogWindow dialog;
        dialog.SetViewOpen(viewOpen);
        dialog.show();
        std::printf("receiver view %s\n", viewOpen ? "open" : "closed");
        auto* ports = static_cast<QComboBox*>(dialog.Control(wren::IDC_PORT));
        auto* bauds = static_cast<QComboBox*>(dialog.Control(wren::IDC_BAUD));
        ports->setCurrentIndex(kCom - 1);
        Q_EMIT ports->activated(kCom - 1);
        const int baudIndex = bauds->findText(QString::number(rate));
        bauds->setCurrentIndex(baudIndex);
        Q_EMIT bauds->activated(baudIndex);
        ok = Measure(dialog, "fresh, not connected", rate, seconds, false);
        static_cast<QPushButton*>(dialog.Control(wren::IDC_CONNECT))->click();
        if (!dialog.Logic().Port().IsOpen()) {
            std::fprintf(stderr, "gui_connected_bench: COM%d did not open\n", kCom);
            ok = false;
        } else {
            ok = Measure(dialog, "connected", rate, seconds, true) && ok;
            // A window that has finished a task costs what it did before.
            ok = RunStatusQuery(dialog) && ok;
            ok = Measure(dialog, "connected, after a task", rate, seconds, true) && ok;
            static_cast<QPushButton*>(dialog.Control(wren::IDC_CLOSE))->click();
            ok = Measure(dialog, "closed, after a task", rate, seconds, false) && ok;
        }
        dialog.done(0);
    }
    sim.terminate();
    sim.waitForFinished(10000);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const wren::bench::BenchConfig config;
    if (!config.Ok()) return 1;
    const char* secondsText = std::getenv("WREN_BENCH_SECONDS");
    const int seconds = secondsText ? std::atoi(secondsText) : kDefaultSeconds;

    QApplication app(argc, argv);
    std::vector<int> rates = {9600, 115200};
    if (argc > 1) {
        rates.clear();
        for (int i = 1; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
    }
    std::printf("the window at rest, NMEA 5 lines a second, %d s a phase, Qt platform %s\n",
                seconds > 0 ? seconds : kDefaultSeconds,
                qPrintable(QGuiApplication::platformName()));
    bool ok = true;
    for (int rate : rates) {
        for (bool viewOpen : {true, false}) {
            ok = RunAt(rate, viewOpen, seconds > 0 ? seconds : kDefaultSeconds, config.Dir()) && ok;
        }
    }
    return ok ? 0 : 1;
}

// The window's station under many receivers: one wren-sim plugged in alone, then N (default 32)
// plugged in one after another, each a process of its own at 115200 baud, paced at the line rate,
// with a firmware image of --image-kib KiB (default 64). Prints the wall time from the first plug
// to the last receiver done against one receiver's alone, the worst and 99th-percentile lateness
// of a 10 ms timer on the GUI thread while the tiles update (the goal: a click answered within
// 100 ms), and the CPU of the GUI thread (the window's share; the goal is at most 5 % of a core)
// and of the whole process (the sessions' threads too) over the time the N were being written.
// The worst lateness comes with how much of it was the GUI thread's own CPU: the rest it waited
// for a core, which 32 probes starting at once on two cores keep busy.
// Run it through bench/gui_station.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_config.h"
#include "serial/com_ports.h"
#include "window/station_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 115200;
// Past the numbers of the serial devices a machine has of its own (COM1-32: ttyS0-31).
constexpr int kFirstCom = 40;
constexpr auto kLimit = 600s;
int g_simsNice = 0;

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
            const double cpu = CpuSeconds(RUSAGE_THREAD);
            if (m_last != Clock::time_point{}) {
                m_late.push_back(std::chrono::duration<double, std::milli>(now - m_last).count() -
                                 10.0);
                if (m_late.back() >= Worst()) {
                    m_worstAt = now - m_start;
                    m_worstCpu = (cpu - m_lastCpu) * 1000;
                }
            }
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void Start() {
        m_late.clear();
        m_last = {};
        m_start = Clock::now();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    double Worst() const {
        return m_late.empty() ? 0 : *std::max_element(m_late.begin(), m_late.end());
    }
    // The GUI thread's own CPU over the worst interval, ms: near the lateness when the window's
    // work made it late, near nothing when the thread waited for a core.
    double WorstCpuMs() const { return m_worstCpu; }
    // Seconds from the start to the worst.
    double WorstAt() const { return std::chrono::duration<double>(m_worstAt).count(); }
    double P99() const {
        if (m_late.empty()) return 0;
        std::vector<double> sorted = m_late;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() * 99 / 100];
    }

private:
    QTimer m_timer;
    Clock::time_point m_last{};
    Clock::time_point m_start{};
    Clock::duration m_worstAt{};
    double m_lastCpu = 0;
    double m_worstCpu = 0;
    std::vector<double> m_late;
};

// A wren-sim process on COM com: "plugged in" once it has linked its entry in the ports folder.
// Spawned from the bench's own thread (Plugger), so that starting a process, which waits for the
// child to run, costs the window's GUI thread nothing: a USB plug costs it nothing either.
pid_t Spawn(int com, const std::filesystem::path& config) {
    const std::string comText = std::to_string(com), rate = std::to_string(kRate),
                      dir = config.string();
    const char* argv[] = {WREN_SIM_BINARY, "--com",        comText.c_str(), "--baud",
                          rate.c_str(),    "--config-dir", dir.c_str(),     "--fixed-sky",
                          "--boot-time",   "0.3",          nullptr};
    // Its line on stdout ("wren-sim: COM41 -> /dev/pts/1") would bury the figures.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, WREN_SIM_BINARY, &quiet, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (error != 0) return -1;
    // A real receiver is a device, not a process on the host's cores: with --sims-nice the sims
    // yield the cores to the station, as the hardware they stand in for would.
    if (g_simsNice > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), g_simsNice);
    return pid;
}

void Unplug(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Plugs the sims in one after another on a thread of its own, a gap between them.
class Plugger {
public:
    Plugger(std::vector<int> coms, const std::filesystem::path& config, int gapMs) {
        m_pids.resize(coms.size(), -1);
        m_thread = std::thread([this, coms, config, gapMs] {
            for (size_t i = 0; i < coms.size(); ++i) {
                m_pids[i] = Spawn(coms[i], config);
                const auto until = Clock::now() + 10s;
                while (!std::filesystem::exists(wren::ComEntryPath(coms[i])) &&
                       Clock::now() < until) {
                    std::this_thread::sleep_for(5ms);
                }
                if (!std::filesystem::exists(wren::ComEntryPath(coms[i]))) m_failed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
            m_doneAt = Clock::now();
            m_done = true;
        });
    }
    ~Plugger() {
        m_thread.join();
        for (pid_t pid : m_pids) Unplug(pid);
    }
    bool Done() const { return m_done.load(); }
    bool Failed() const { return m_failed.load(); }
    // After Done: when the last was plugged in.
    Clock::time_point DoneAt() const { return m_doneAt; }
    // After Done: the first sim's process ended (unplugged).
    void UnplugFirst() {
        Unplug(m_pids.front());
        m_pids.front() = -1;
    }

private:
    std::vector<pid_t> m_pids;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};
    Clock::time_point m_doneAt{};
    std::thread m_thread;
};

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
        if (std::strcmp(argv[i], "--sims-nice") == 0) g_simsNice = std::atoi(argv[i + 1]);
    }
    if (count < 1 || count > 96 || imageKib < 1 || imageKib > 4096 || g_simsNice < 0 ||
        g_simsNice > 19) {
        std::fprintf(stderr,
                     "usage: gui_station_bench [--receivers 1..96] [--image-kib 1..4096] "
                     "[--sims-nice 0..19]\n");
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
    Plugger one({kFirstCom}, config.Dir(), 0);
    if (!SpinUntil([&] { return one.Done(); }, 20s) || one.Failed()) {
        std::fprintf(stderr, "gui_station_bench: wren-sim did not start\n");
        return 1;
    }
    if (!SpinUntil([&] { return DoneCount(window) == 1; }, kLimit)) {
        std::fprintf(stderr, "gui_station_bench: the first receiver was not serviced\n");
        return 1;
    }
    const double alone = std::chrono::duration<double>(Clock::now() - start).count();
    // As the station saw it: from the receiver's appearing to its being done.
    const double aloneServiced = window.Board().Tiles()[0].Elapsed(Clock::now());
    one.UnplugFirst();
    SpinUntil([&] { return window.Board().Tiles()[0].state.phase == wren::StationPhase::Waiting; },
              30s);
    std::printf("one receiver: %.1f s from plug to done (%.1f s from its appearing)\n", alone,
                aloneServiced);

    // N, one after another.
    LateTimer late;
    late.Start();
    const double guiBefore = CpuSeconds(RUSAGE_THREAD);
    const double allBefore = CpuSeconds(RUSAGE_SELF);
    const int redrawsBefore = window.Redraws();
    start = Clock::now();
    std::vector<int> coms;
    for (int i = 0; i < count; ++i) coms.push_back(kFirstCom + 1 + i);
    Plugger sims(coms, config.Dir(), 20);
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
    std::printf(
        "%d receivers: %.1f s from the first plug to the last done (%.2f x one alone; the last "
        "was plugged %.1f s after the first); %d done, %d failed (the first included)%s\n",
        count, wall, wall / alone,
        sims.Done() ? std::chrono::duration<double>(sims.DoneAt() - start).count() : 0.0,
        counts.done, counts.failed, finished ? "" : "; NOT ALL SERVICED");
    std::vector<double> serviced;
    for (const auto& tile : window.Board().Tiles()) {
        if (&tile != &window.Board().Tiles()[0] && tile.end != Clock::time_point{}) {
            serviced.push_back(tile.Elapsed(Clock::now()));
        }
    }
    if (!serviced.empty()) {
        std::sort(serviced.begin(), serviced.end());
        std::printf(
            "each of the %zu from its appearing to done: median %.1f s, slowest %.1f s "
            "(%.2f x one alone)\n",
            serviced.size(), serviced[serviced.size() / 2], serviced.back(),
            serviced.back() / aloneServiced);
    }
    for (const auto& tile : window.Board().Tiles()) {
        if (tile.state.phase == wren::StationPhase::Failed) {
            std::printf("  %s failed: %s\n", tile.title.c_str(), tile.state.cause.c_str());
        }
    }
    std::printf(
        "GUI thread: 10 ms timer late by at most %.1f ms (%.1f s after the first plug, "
        "%.1f ms of it the GUI thread's own CPU; p99 %.1f ms); tiles redrawn %.1f times a "
        "second\n",
        late.Worst(), late.WorstAt(), late.WorstCpuMs(), late.P99(),
        (window.Redraws() - redrawsBefore) / wall);
    std::printf("CPU over the whole run: GUI thread %.2f %% of a core, process %.1f %%\n",
                100 * gui / wall, 100 * all / wall);
    if (allWriting) {
        std::printf(
            "CPU while all %d were being written (%.1f s): GUI thread %.2f %% of a core, "
            "process %.1f %%\n",
            count, writingWall, 100 * writingGui / writingWall, 100 * writingAll / writingWall);
    } else {
        std::printf("never all %d written at once\n", count);
    }
    std::fflush(stdout);
    if (sims.Failed()) std::fprintf(stderr, "gui_station_bench: a wren-sim did not start\n");
    SpinUntil([&] { return !window.Engine()->AnyWriting(); }, 60s);
    window.StopStation();
    SpinUntil([&] { return !window.Running(); }, 60s);
    return finished ? 0 : 1;
}

// wren-cli station, and the board of a run over several ports, against wren-sims on ptys: what
// the station holds over many receivers, receivers plugged in again on the same number, the
// board on a small terminal (a pty of a set size), and what the station says and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_ports.h"
#include "serial/unique_fd.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/preload.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"
#include "support/terminal_run.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr auto kHardLimit = 150s;

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) objects.push_back(Json::parse(line));
    }
    return objects;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What a process holds: descriptors, threads and address space (kB).
struct Holdings {
    int fds = -1;
    int threads = -1;
    long vmKb = -1;
};

Holdings HoldingsOf(pid_t pid) {
    Holdings h;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    h.fds = 0;
    for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++h.fds;
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) h.threads = std::stoi(line.substr(8));
        if (line.rfind("VmSize:", 0) == 0) h.vmKb = std::stol(line.substr(7));
    }
    return h;
}

// The board's lines as drawn ("\r" TEXT "\033[K") and its cursor moves up ("\033[nA").
std::vector<std::string> DrawnLines(const std::string& seen) {
    static const std::regex line("\r([^\r\n\033]*)\033\\[K");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(seen.begin(), seen.end(), line);
         it != std::sregex_iterator(); ++it) {
        lines.push_back((*it)[1]);
    }
    return lines;
}

int LongestMoveUp(const std::string& seen) {
    static const std::regex up("\033\\[([0-9]+)A");
    int most = 0;
    for (auto it = std::sregex_iterator(seen.begin(), seen.end(), up); it != std::sregex_iterator();
         ++it) {
        most = std::max(most, std::stoi((*it)[1]));
    }
    return most;
}

class StationCliTest : public CliFixture {
protected:
    StationCliTest() { m_cliOptions.limit = kHardLimit; }
    void TearDown() override {
        for (auto& [com, sim] : m_sims) sim->Stop();
    }

    void StartSim(int com, int baud = 9600, int flashDelayMs = 0) {
        sim::Options o;
        o.nmea = false;
        o.flashDelayMs = flashDelayMs;
        o.configDir = m_config.Dir();
        m_sims[com] = LaunchSim(com, baud, o);
        ASSERT_TRUE(fs::is_symlink(ComEntryPath(com))) << "wren-sim on COM" << com;
    }
    // The receiver is unplugged: its pty closed, its entry removed.
    void StopSim(int com) {
        m_sims.at(com)->Stop();
        m_sims.erase(com);
    }
    sim::Simulator& Sim(int com) { return *m_sims.at(com); }

    std::map<int, std::unique_ptr<sim::Simulator>> m_sims;
};

// Receivers serviced one after another: once each is reported, the station holds the
// descriptors and threads it held idle again, and its address space does not grow with them.
TEST_F(StationCliTest, EachReceiversResourcesAreReleasedOnceItIsReported) {
    constexpr int kReceivers = 8;
    WriteBytes(Work() / "prom.bin", SomeImage(2000));
    Holdings idle, afterFirst;
    std::vector<Holdings> after;
    int step = 0;
    bool started = false;
    const ChildRun run =
        Cli({"--yes", "station", "firmware", "--rate", "9600"}, [&](pid_t pid, const ChildRun& so) {
            if (!started) {
                if (so.err.find("Ctrl-C ends.") == std::string::npos) return;
                std::this_thread::sleep_for(200ms);
                idle = HoldingsOf(pid);
                started = true;
            }
            if (step == kReceivers) {
                ::kill(pid, SIGINT);
                ++step;
                return;
            }
            if (step > kReceivers) return;
            const int com = 4 + step % 3;
            if (m_sims.count(com) == 0) {
                StartSim(com);
                return;
            }
            if (so.out.find(std::to_string(step + 1) + " done, 0 failed") == std::string::npos) {
                return;
            }
            StopSim(com);
            // The session goes once reported: wait for the figures to settle.
            Holdings now;
            for (auto end = Clock::now() + 5s; Clock::now() < end;) {
                now = HoldingsOf(pid);
                if (now.fds == idle.fds && now.threads == idle.threads) break;
                std::this_thread::sleep_for(20ms);
            }
            after.push_back(now);
            ++step;
        });

    ASSERT_FALSE(run.hung) << run;
    ASSERT_EQ(step, kReceivers + 1) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;
    EXPECT_NE(run.err.find("station ended: 8 done, 0 failed."), std::string::npos) << run;
    ASSERT_EQ(after.size(), static_cast<size_t>(kReceivers));
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].fds, idle.fds) << "after receiver " << i + 1;
        EXPECT_EQ(after[i].threads, idle.threads) << "after receiver " << i + 1;
        // No receiver leaves a thread's stack (8 MiB) behind: the C library keeps at most
        // 40 MiB of freed stacks for the next threads, and the station one malloc arena.
        EXPECT_LT(after[i].vmKb, idle.vmKb + 44 * 1024) << "after receiver " << i + 1;
        EXPECT_LT(after[i].vmKb, after[0].vmKb + 4096) << "after receiver " << i + 1;
    }
    std::printf("idle: %d fds, %d threads, %ld kB\n", idle.fds, idle.threads, idle.vmKb);
    for (size_t i = 0; i < after.size(); ++i) {
        std::printf("after %zu: %d fds, %d threads, %ld kB\n", i + 1, after[i].fds,
                    after[i].threads, after[i].vmKb);
    }
}

// A receiver unplugged and plugged in again on the same number within a moment, on the same
// pty name or another: each time a new receiver, serviced and counted.
TEST_F(StationCliTest, AReceiverPluggedInAgainAtOnceIsServicedAgain) {
    constexpr int kPlugs = 5;
    WriteBytes(Work() / "prom.bin", SomeImage(2000));
    int plugs = 0;
    std::vector<std::string> devices;
    const ChildRun run = Cli({"--yes", "--json", "station", "firmware", "--rate", "9600"},
                             [&](pid_t pid, const ChildRun& so) {
                                 if (plugs == 0) {
                                     if (so.err.find("Ctrl-C ends.") == std::string::npos) return;
                                     StartSim(5);
                                     devices.push_back(Sim(5).SlavePath());
                                     ++plugs;
                                     return;
                                 }
                                 const std::string done = "\"done\":" + std::to_string(plugs) + ",";
                                 if (so.out.find(done) == std::string::npos) return;
                                 if (plugs == kPlugs) {
                                     ::kill(pid, SIGTERM);
                                     ++plugs;
                                     return;
                                 }
                                 if (plugs > kPlugs) return;
                                 // Gone and back well within the watch's settling time.
                                 StopSim(5);
                                 StartSim(5);
                                 devices.push_back(Sim(5).SlavePath());
                                 ++plugs;
                             });

    ASSERT_FALSE(run.hung) << run;
    ASSERT_EQ(plugs, kPlugs + 1) << run;
    EXPECT_EQ(run.exitCode, -SIGTERM) << run;
    int serviced = 0;
    for (const Json& e : JsonLines(run.out)) {
        if (e.at("event") != "serviced") continue;
        EXPECT_EQ(e.at("port"), "COM5");
        EXPECT_EQ(e.at("result"), "done") << e;
        ++serviced;
    }
    EXPECT_EQ(serviced, kPlugs) << run;
    std::printf("pty names of the %d plugs:", kPlugs);
    for (const auto& d : devices) std::printf(" %s", d.c_str());
    std::printf("\n");
}

// On a terminal the firmware question stays until it is answered: nothing is drawn over it,
// and the time it waited is no receiver's (the log's seconds).
TEST_F(StationCliTest, TheFirmwareQuestionStaysOnTheTerminalUntilAnswered) {
    WriteBytes(Work() / "prom.bin", SomeImage(2000));
    for (int com : {3, 4}) ASSERT_NO_FATAL_FAILURE(StartSim(com));
    const struct {
        const char* legend;
        bool station;
        const char* log;
        std::vector<std::string> args;
    } cases[] = {
        {"several ports",
         false,
         "a.log",
         {"--port", "COM3,COM4", "--baud", "9600", "--log", "a.log", "firmware"}},
        {"station", true, "b.log", {"--log", "b.log", "station", "firmware", "--rate", "9600"}},
    };
    constexpr auto kAnswerAfter = 1500ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        auto run = OnTerminal(c.args, 24, 80);
        ASSERT_TRUE(run->ReadUntil(
            [&] { return run->Seen().find("Continue? [y/N] ") != std::string::npos; }, 20s))
            << run->Seen();
        EXPECT_EQ(run->ReadFor(kAnswerAfter), "") << "drawn over the question";
        run->Type("y\r");
        const auto answered = Clock::now();
        if (c.station) {
            ASSERT_TRUE(run->ReadUntil(
                [&] { return run->Seen().find("Ctrl-C ends.") != std::string::npos; }, 10s))
                << run->Seen();
            ASSERT_NO_FATAL_FAILURE(StartSim(5));
            ASSERT_TRUE(run->ReadUntil(
                [&] { return run->Seen().find("1 done, 0 failed") != std::string::npos; }, 60s))
                << run->Seen();
            ::kill(run->Pid(), SIGINT);
        }
        EXPECT_EQ(run->Wait(60s), c.station ? -SIGINT : 0) << run->Seen();
        const double sinceAnswer = std::chrono::duration<double>(Clock::now() - answered).count();
        const auto lines = JsonLines(ReadText(Work() / c.log));
        ASSERT_EQ(lines.size(), c.station ? 1u : 2u) << run->Seen();
        for (const Json& line : lines) {
            EXPECT_LT(line.at("seconds").get<double>(), sinceAnswer) << line;
        }
    }
}

// The board on a small terminal: a line never longer than the terminal is wide, never more
// lines than it has rows (the ports that do not fit are counted), and nothing written while
// nothing changes.
TEST_F(StationCliTest, TheBoardFitsTheTerminalAndIsQuietWhenNothingChanges) {
    constexpr int kRows = 8;
    constexpr int kColumns = 50;
    // Several ports, more than the rows: a slow flash keeps them on the board for a while.
    WriteBytes(Work() / "prom.bin", SomeImage(2000));
    for (int com = 3; com <= 14; ++com) ASSERT_NO_FATAL_FAILURE(StartSim(com, 9600, 40));
    {
        auto run = OnTerminal({"--port", "COM3-COM14", "--baud", "9600", "--yes", "firmware"},
                              kRows, kColumns);
        EXPECT_EQ(run->Wait(120s), 0) << run->Seen();
        const std::string& seen = run->Seen();
        EXPECT_LE(LongestMoveUp(seen), kRows - 1) << seen;
        const auto lines = DrawnLines(seen);
        ASSERT_FALSE(lines.empty()) << seen;
        // Narrowed, a port's line keeps its percentage and its clock.
        static const std::regex portLine("^COM[0-9]+ .* +[0-9]+%  [0-9]+:[0-9][0-9]$");
        for (const auto& line : lines) {
            EXPECT_LT(line.size(), size_t{kColumns}) << line;
            if (line.rfind("COM", 0) == 0) {
                EXPECT_TRUE(std::regex_match(line, portLine)) << line;
            }
        }
        EXPECT_NE(seen.find(" more ports: "), std::string::npos) << seen;
        // The summary names every port once.
        for (int com = 3; com <= 14; ++com) {
            const std::string row = "\nCOM" + std::to_string(com) + " ";
            EXPECT_EQ(Count(seen, row), 1u) << row << seen;
        }
    }
    // The station, idle after two receivers: nothing at all is written.
    auto run = OnTerminal({"--yes", "station", "firmware", "--rate", "9600"}, kRows, kColumns);
    ASSERT_TRUE(
        run->ReadUntil([&] { return run->Seen().find("Ctrl-C ends.") != std::string::npos; }, 10s))
        << run->Seen();
    for (int com : {20, 21}) ASSERT_NO_FATAL_FAILURE(StartSim(com));
    ASSERT_TRUE(run->ReadUntil(
        [&] { return run->Seen().find("2 done, 0 failed") != std::string::npos; }, 60s))
        << run->Seen();
    run->ReadFor(500ms);  // the sessions' lines leave the board
    const std::string idle = run->ReadFor(3s);
    EXPECT_EQ(idle, "") << "written while idle: " << idle.size() << " bytes";
    std::printf("bytes written by an idle station in 3 s: %zu\n", idle.size());
    ::kill(run->Pid(), SIGINT);
    EXPECT_EQ(run->Wait(30s), -SIGINT) << run->Seen();
    // Each receiver's end is printed once, above the board.
    EXPECT_EQ(Count(run->Seen(), "COM20: done"), 1u) << run->Seen();
}

// What the station says about receivers it could not service, and how it ends.
TEST_F(StationCliTest, APortHeldByAnotherProgramIsNamedWithItsHolder) {
    // A receiver another program holds before the station finds it: linked from elsewhere.
    sim::Options o;
    o.nmea = false;
    o.configDir = m_config.Dir() / "elsewhere";
    fs::create_directories(o.configDir / "ports");
    auto held = LaunchSim(40, 9600, o);
    const UniqueFd holder(::open(held->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(holder.Valid());
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    int step = 0;  // linked, then ended once reported
    const ChildRun run = Cli({"--json", "station", "agps"}, [&](pid_t pid, const ChildRun& so) {
        if (step == 0 && so.err.find("Ctrl-C ends.") != std::string::npos) {
            fs::create_symlink(held->SlavePath(), ComEntryPath(6));
            ++step;
        } else if (step == 1 && so.out.find("\"serviced\"") != std::string::npos) {
            ::kill(pid, SIGHUP);
            ++step;
        }
    });
    held->Stop();
    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(step, 2) << run;
    EXPECT_EQ(run.exitCode, -SIGHUP) << run;
    const std::string holderText = "pid " + std::to_string(::getpid()) + ")";
    EXPECT_NE(run.err.find("COM6 (" + held->SlavePath() + ") was busy, held by another program"),
              std::string::npos)
        << run;
    EXPECT_NE(run.err.find(holderText), std::string::npos) << run;
    EXPECT_EQ(run.err.find("no receiver answered"), std::string::npos) << run;
}

// A receiver gone between being found and being opened is named by the device it had: its
// open waits (a preloaded stand-in for a slow driver) while the test unplugs it.
TEST_F(StationCliTest, AReceiverGoneBeforeItsOpenIsNamedByItsDevice) {
    const int com = 32;  // whose fixed name, /dev/ttyS31, is no pty's
    std::string device;
    int step = 0;
    CliOptions slowOpen = m_cliOptions;
    slowOpen.env = {"LD_PRELOAD=" + PreloadList(WREN_BLOCK_OPEN),
                    "WREN_TEST_BLOCK_OPEN=" + ComEntryPath(com).string() + "@3000"};
    slowOpen.watch = [&](pid_t pid, const ChildRun& so) {
        if (step == 0 && so.err.find("Ctrl-C ends.") != std::string::npos) {
            StartSim(com);
            device = Sim(com).SlavePath();
            // The station finds it and its open waits; meanwhile it is unplugged.
            std::this_thread::sleep_for(1s);
            StopSim(com);
            ++step;
        } else if (step == 1 && so.out.find("\"serviced\"") != std::string::npos) {
            ::kill(pid, SIGQUIT);
            ++step;
        }
    };
    const ChildRun run = Cli({"--json", "station", "agps", "--rate", "9600"}, slowOpen);
    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(step, 2) << run;
    EXPECT_EQ(run.exitCode, -SIGQUIT) << run;
    EXPECT_NE(run.err.find("COM32 (" + device + ") is gone"), std::string::npos) << run;
    EXPECT_EQ(run.err.find("/dev/ttyS31"), std::string::npos) << run;
}

// A linked port where nothing answers the probe at any rate, still plugged in: no receiver,
// said so, and logged so; not a receiver gone before it was serviced.
TEST_F(StationCliTest, APortWhereNothingAnswersIsNoReceiver) {
    std::unique_ptr<PtyPeer> silent;
    const fs::path log = m_config.Dir() / "service.log";
    const ChildRun run = Cli({"--json", "--log", log.string(), "station", "firmware", "--yes"},
                             [&](pid_t pid, const ChildRun& so) {
                                 if (so.err.find("Ctrl-C ends.") == std::string::npos) return;
                                 if (!silent) silent = std::make_unique<PtyPeer>(9);
                                 if (so.out.find("\"serviced\"") != std::string::npos) {
                                     ::kill(pid, SIGINT);
                                 }
                             });
    silent.reset();
    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;
    Json serviced;
    for (const Json& e : JsonLines(run.out)) {
        if (e.at("event") == "serviced") serviced = e;
    }
    ASSERT_FALSE(serviced.is_null()) << run;
    EXPECT_EQ(serviced.at("port"), "COM9") << run;
    EXPECT_EQ(serviced.at("result"), "no receiver") << run;
    EXPECT_NE(run.err.find("COM9: wren-cli: no receiver answered at any rate."), std::string::npos)
        << run;
    EXPECT_EQ(run.err.find("is gone"), std::string::npos) << run;
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << "no log line";
    EXPECT_EQ(Json::parse(line).at("result"), "no receiver") << line;
}

// Ctrl-C while a new port is probed: the port is "stopped", and every signal that ends the
// station ends it as that signal (its exit status and the JSON result).
TEST_F(StationCliTest, ASignalEndsTheStationAsThatSignal) {
    const struct {
        int sig;
        const char* name;
        bool duringProbe;
    } cases[] = {
        {SIGINT, "SIGINT", true},
        {SIGTERM, "SIGTERM", false},
        {SIGHUP, "SIGHUP", false},
        {SIGQUIT, "SIGQUIT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A port where nothing answers: its probe goes through every rate.
        std::unique_ptr<PtyPeer> silent;
        bool sent = false;
        const ChildRun run =
            Cli({"--json", "station", "rom-agps"}, [&](pid_t pid, const ChildRun& so) {
                if (sent || so.err.find("Ctrl-C ends.") == std::string::npos) return;
                if (c.duringProbe && !silent) silent = std::make_unique<PtyPeer>(7);
                if (c.duringProbe && so.out.find("Scan GPS COM = 7") == std::string::npos) return;
                ::kill(pid, c.sig);
                sent = true;
            });
        silent.reset();
        ASSERT_FALSE(run.hung) << run;
        EXPECT_EQ(run.exitCode, -c.sig) << run;
        const auto events = JsonLines(run.out);
        ASSERT_FALSE(events.empty()) << run;
        EXPECT_EQ(events.back(),
                  (Json{{"event", "result"}, {"exit", 128 + c.sig}, {"signal", c.name}}))
            << run;
        if (c.duringProbe) {
            ASSERT_GE(events.size(), 2u) << run;
            const Json& serviced = events[events.size() - 2];
            EXPECT_EQ(serviced.at("event"), "serviced") << run;
            EXPECT_EQ(serviced.at("result"), "stopped") << run;
            EXPECT_NE(run.err.find("stopped by SIGINT during the probe"), std::string::npos) << run;
            EXPECT_EQ(run.err.find("no receiver answered"), std::string::npos) << run;
        }
    }
}

}  // namespace
}  // namespace wren::test

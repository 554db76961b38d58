// wren-cli ports end to end: the real binary against simulated receivers on ptys linked as COM
// entries, and USB devices and UARTs of a fake device tree (umockdev), which the program sees as
// the machine's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"
#include "support/udev_testbed.h"

namespace wren::cli::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wren::test::ChildRun;
using wren::test::CliFixture;
using wren::test::kGpsReceiver;
using wren::test::kUarts;
using wren::test::kUsbSerialAdapter;
using wren::test::TempConfig;
using wren::test::UdevTestbed;

using Table = std::vector<std::vector<std::string>>;
using Json = nlohmann::json;

// A run that takes longer than this is hung. The watch waits on each change for far less.
constexpr auto kHardLimit = 60s;

// The columns of a table line: its fields are two or more spaces apart.
std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t gap = line.find("  ", at);
        out.push_back(line.substr(at, gap - at));
        if (gap == std::string::npos) break;
        at = line.find_first_not_of(' ', gap);
    }
    return out;
}

// Every line of stdout as JSON; a line that is not fails the test.
std::vector<Json> JsonLines(const ChildRun& run) {
    std::vector<Json> lines;
    for (const auto& line : run.OutLines()) {
        lines.push_back(Json::parse(line, nullptr, false));
        if (lines.back().is_discarded()) ADD_FAILURE() << "not JSON: " << line;
    }
    return lines;
}

Table Rows(const ChildRun& run) {
    Table rows;
    for (const auto& line : run.OutLines()) rows.push_back(Columns(line));
    return rows;
}

fs::path PortsDirOf(const TempConfig& config) {
    return config.Dir() / "ports";
}

const std::vector<std::string> kHeader = {"PORT",         "DEVICE",  "BY-ID",  "USB ID",
                                          "MANUFACTURER", "PRODUCT", "SERIAL", "DRIVER"};

class PortsCliTest : public CliFixture {
protected:
    PortsCliTest() {
        m_cliOptions.skipAliveCheck = false;
        m_cliOptions.limit = kHardLimit;
    }
    void SetUp() override {
        ASSERT_TRUE(m_bed.Ready());
        m_bed.Load(kUarts);
    }

    std::unique_ptr<sim::Simulator> StartSim(int com) {
        return wren::test::StartLinkedSim(m_config.Dir(), com);
    }

    UdevTestbed m_bed;
};

TEST_F(PortsCliTest, TableShowsLinkedReceiversAndUsbDevices) {
    m_bed.Plug(kGpsReceiver);
    auto seven = StartSim(7);
    auto eight = StartSim(8);

    const ChildRun run = Cli({"ports"});

    EXPECT_EQ(run.exitCode, 0) << run;
    const Table expected = {
        kHeader,
        // Recorded as its stable number when first seen; entries come first.
        {"COM3", "/dev/ttyACM0", kGpsReceiver.byId, "1546:01a7", "Velmora", "GPS Logger", "VL0001",
         "cdc_acm"},
        {"COM7", seven->SlavePath(), "-", "-", "-", "-", "-", "pty_slave"},
        {"COM8", eight->SlavePath(), "-", "-", "-", "-", "-", "pty_slave"},
        {"COM2", "/dev/ttyS1", "-", "-", "-", "-", "-", "serial8250"},
    };
    EXPECT_EQ(Rows(run), expected) << run;
}

TEST_F(PortsCliTest, AllListsEveryNumberAndWhoseNumberIsUnplugged) {
    m_bed.Plug(kGpsReceiver);
    fs::create_symlink("/dev/serial/by-id/usb-Other_Receiver-if00", ComEntryPath(5));

    const ChildRun run = Cli({"ports", "--all"});

    EXPECT_EQ(run.exitCode, 0) << run;
    const Table rows = Rows(run);
    ASSERT_EQ(rows.size(), 101u) << run;
    EXPECT_EQ(rows[0], kHeader);
    const std::vector<std::string> nothing = {"-", "-", "-", "-", "-", "-", "-"};
    auto row = [&](int n) {
        std::vector<std::string> r = rows[static_cast<size_t>(n)];
        EXPECT_EQ(r.at(0), "COM" + std::to_string(n));
        return std::vector<std::string>(r.begin() + 1, r.end());
    };
    EXPECT_EQ(row(1), nothing);  // ttyS0: no UART behind it
    EXPECT_EQ(row(2),
              (std::vector<std::string>{"/dev/ttyS1", "-", "-", "-", "-", "-", "serial8250"}));
    EXPECT_EQ(row(3).at(0), "/dev/ttyACM0");
    EXPECT_EQ(row(5), (std::vector<std::string>{"(not plugged in)", "usb-Other_Receiver-if00", "-",
                                                "-", "-", "-", "-"}));
    EXPECT_EQ(row(65).at(0), "/dev/ttyACM0 (= COM3)");
    EXPECT_EQ(row(100), nothing);
}

// An entry that leads to no serial line is named for what it is: its device is away (a dangling
// link), or it is a loop of links, a regular file, a folder or a device that is no serial port.
// The plain listing leaves them out of the table and says on stderr what to do.
TEST_F(PortsCliTest, EntriesThatLeadToNoSerialPortSayWhatTheyAre) {
    fs::create_symlink("COM12", ComEntryPath(11));
    fs::create_symlink("COM11", ComEntryPath(12));
    std::ofstream(ComEntryPath(13)) << "COM13\n";
    fs::create_directory(ComEntryPath(14));
    fs::create_symlink("/dev/null", ComEntryPath(15));
    fs::create_symlink("/dev/serial/by-id/usb-Other_Receiver-if00", ComEntryPath(16));
    const struct {
        int com;
        const char* device;   // the table's column
        const char* problem;  // --json's
    } cases[] = {
        {11, "(a loop of links)", "a loop of links"},
        {12, "(a loop of links)", "a loop of links"},
        {13, "(a regular file)", "a regular file"},
        {14, "(a folder)", "a folder"},
        {15, "(not a serial port: /dev/null)", "not a serial port: /dev/null"},
        {16, "(not plugged in)", "not plugged in"},
    };

    const ChildRun all = Cli({"ports", "--all"});
    const ChildRun json = Cli({"ports", "--all", "--json"});
    const ChildRun plain = Cli({"ports"});

    const Table rows = Rows(all);
    ASSERT_EQ(rows.size(), 101u) << all;
    const std::vector<Json> objects = JsonLines(json);
    ASSERT_EQ(objects.size(), 101u) << json;  // and the result
    for (const auto& c : cases) {
        EXPECT_EQ(rows[static_cast<size_t>(c.com)].at(1), c.device) << all;
        EXPECT_EQ(objects[static_cast<size_t>(c.com - 1)].at("problem"), c.problem);
        const std::string said = "wren-cli: COM" + std::to_string(c.com) + " in " +
                                 PortsDirOf(m_config).string() + " leads to no serial port (" +
                                 c.problem + "); remove it";
        // A device away is no fault of the entry: the plain listing says nothing of it.
        EXPECT_EQ(plain.err.find(said) != std::string::npos, c.com != 16) << plain;
    }
    EXPECT_EQ(objects[2].at("problem"), nullptr);
    EXPECT_EQ(plain.exitCode, 0) << plain;
}

// --port lists those numbers only, whatever is behind them.
TEST_F(PortsCliTest, PortListsOnlyTheNumbersGiven) {
    auto seven = StartSim(7);
    auto eight = StartSim(8);

    const ChildRun run = Cli({"--port", "COM7,COM9", "ports"});

    EXPECT_EQ(run.exitCode, 0) << run;
    const Table expected = {
        kHeader,
        {"COM7", seven->SlavePath(), "-", "-", "-", "-", "-", "pty_slave"},
        {"COM9", "-", "-", "-", "-", "-", "-", "-"},
    };
    EXPECT_EQ(Rows(run), expected) << run;
}

// A ports folder that cannot be made: the new USB receiver is listed by its fixed name, and
// wren-cli says its stable number was not recorded.
TEST_F(PortsCliTest, APortsFolderThatCannotBeWrittenSaysNoStableNumberWasRecorded) {
    fs::remove_all(PortsDirOf(m_config));
    std::ofstream(PortsDirOf(m_config)) << "not a folder\n";
    m_bed.Plug(kGpsReceiver);

    const ChildRun run = Cli({"ports"});

    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_NE(run.err.find("wren-cli: no stable number was recorded for "
                           "usb-Velmora_GPS_Logger_VL0001-if00: " +
                           PortsDirOf(m_config).string() + ": Not a directory."),
              std::string::npos)
        << run;
    EXPECT_NE(run.out.find("/dev/ttyACM0"), std::string::npos) << run;
}

TEST_F(PortsCliTest, WatchPrintsAPortsComingAndGoingUntilASignal) {
    m_bed.Plug(kGpsReceiver);
    std::unique_ptr<sim::Simulator> sim;
    std::string simPath;
    int step = 0;
    auto has = [](const ChildRun& r, const std::string& prefix) {
        for (const auto& line : r.OutLines()) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    };
    // Each change is made once the watch has told the one before.
    const ChildRun run = Cli({"ports", "--watch"}, [&](pid_t pid, const ChildRun& soFar) {
        if (step == 0 && has(soFar, "present COM2 ")) {
            sim = StartSim(9);
            simPath = sim->SlavePath();
            step = 1;
        } else if (step == 1 && has(soFar, "added COM9 ")) {
            sim->Stop();
            step = 2;
        } else if (step == 2 && has(soFar, "removed COM9 ")) {
            m_bed.Plug(kUsbSerialAdapter);
            step = 3;
        } else if (step == 3 && has(soFar, "added COM4 ")) {
            ::kill(pid, SIGINT);
            step = 4;
        }
    });

    EXPECT_EQ(run.exitCode, 0) << run;
    const std::vector<std::string> expected = {
        "present COM3 /dev/ttyACM0 Velmora GPS Logger (1546:01a7) cdc_acm",
        "present COM2 /dev/ttyS1 serial8250",
        "added COM9 " + simPath + " pty_slave",
        "removed COM9 " + simPath + " pty_slave",
        "added COM4 /dev/ttyUSB0 USB Serial (a5a5:0002) usbserial_generic",
    };
    EXPECT_EQ(run.OutLines(), expected) << run;
    EXPECT_NE(run.err.find("Ctrl-C ends"), std::string::npos) << run;
}

// --json: an object per port, with null where the table shows "-"; with --watch an object per
// port present, added or removed; and the result last.
TEST_F(PortsCliTest, JsonGivesAnObjectPerPortAndPerChange) {
    m_bed.Plug(kGpsReceiver);
    auto seven = StartSim(7);

    const ChildRun listed = Cli({"ports", "--json"});

    EXPECT_EQ(listed.exitCode, 0) << listed;
    const std::vector<Json> ports = JsonLines(listed);
    const std::vector<Json> expected = {
        {{"event", "port"},
         {"port", "COM3"},
         {"device", "/dev/ttyACM0"},
         {"entry", std::string("/dev/serial/by-id/") + kGpsReceiver.byId},
         {"same_as", nullptr},
         {"by_id", std::string("/dev/serial/by-id/") + kGpsReceiver.byId},
         {"usb_id", "1546:01a7"},
         {"manufacturer", "Velmora"},
         {"product", "GPS Logger"},
         {"serial", "VL0001"},
         {"driver", "cdc_acm"},
         {"problem", nullptr}},
        {{"event", "port"},
         {"port", "COM7"},
         {"device", seven->SlavePath()},
         {"entry", seven->SlavePath()},
         {"same_as", nullptr},
         {"by_id", nullptr},
         {"usb_id", nullptr},
         {"manufacturer", nullptr},
         {"product", nullptr},
         {"serial", nullptr},
         {"driver", "pty_slave"},
         {"problem", nullptr}},
    };
    ASSERT_EQ(ports.size(), 4u) << listed;
    EXPECT_EQ(ports[0], expected[0]) << listed;
    EXPECT_EQ(ports[1], expected[1]) << listed;
    EXPECT_EQ(ports[2]["port"], "COM2") << listed;
    EXPECT_EQ(ports[3], (Json{{"event", "result"}, {"exit", 0}})) << listed;

    std::unique_ptr<sim::Simulator> nine;
    std::string ninePath;
    int step = 0;
    auto has = [](const ChildRun& r, const std::string& event, const std::string& port) {
        for (const Json& j : JsonLines(r)) {
            if (j["event"] == event && j["port"] == port) return true;
        }
        return false;
    };
    const ChildRun watched =
        Cli({"--json", "ports", "--watch"}, [&](pid_t pid, const ChildRun& soFar) {
            if (step == 0 && has(soFar, "present", "COM2")) {
                nine = StartSim(9);
                ninePath = nine->SlavePath();
                step = 1;
            } else if (step == 1 && has(soFar, "added", "COM9")) {
                nine->Stop();
                step = 2;
            } else if (step == 2 && has(soFar, "removed", "COM9")) {
                ::kill(pid, SIGTERM);
                step = 3;
            }
        });

    EXPECT_EQ(watched.exitCode, 0) << watched;
    std::vector<std::string> changes;
    for (const Json& j : JsonLines(watched)) {
        changes.push_back(j["event"].get<std::string>() + " " +
                          (j.contains("port") ? j["port"].get<std::string>() : "") + " " +
                          (j.contains("device") && j["device"].is_string()
                               ? j["device"].get<std::string>()
                               : ""));
    }
    const std::vector<std::string> expectedChanges = {
        "present COM3 /dev/ttyACM0", "present COM7 " + seven->SlavePath(),
        "present COM2 /dev/ttyS1",   "added COM9 " + ninePath,
        "removed COM9 " + ninePath,  "result  ",
    };
    EXPECT_EQ(changes, expectedChanges) << watched;
    EXPECT_NE(watched.err.find("Ctrl-C ends"), std::string::npos) << watched;
}

// Stands for the modem daemon: a process of its name holding the device as it does.
class ModemDaemon {
public:
    explicit ModemDaemon(const std::string& device) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_NAME, "ModemManager", 0, 0, 0);
            // The system call itself: this test runs under the fake device tree's preload, whose
            // open() takes locks that another thread of the parent may have held at the fork.
            const int fd = static_cast<int>(
                ::syscall(SYS_openat, AT_FDCWD, device.c_str(), O_RDWR | O_NOCTTY));
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
            const char ok = 1;
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        pollfd p{ready[0], POLLIN, 0};
        m_holding = m_pid > 0 && ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
    }
    ~ModemDaemon() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ModemDaemon(const ModemDaemon&) = delete;
    ModemDaemon& operator=(const ModemDaemon&) = delete;

    bool Holding() const { return m_holding; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

// The rule's device ids are checked in open_error_test, against a USB device of the fake tree;
// here the whole path from the failed open to the message, on a linked pty.
TEST_F(PortsCliTest, PortHeldByTheModemDaemonNamesItAndGivesTheUdevRule) {
    auto sim = StartSim(7);
    ModemDaemon daemon(sim->SlavePath());
    ASSERT_TRUE(daemon.Holding());

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "monitor", "--seconds", "1"});

    EXPECT_EQ(run.exitCode, 3) << run;
    EXPECT_NE(run.err.find("busy: the modem daemon ModemManager (pid " +
                           std::to_string(daemon.Pid()) + ") holds it"),
              std::string::npos)
        << run;
    const std::string kernelName = fs::path(sim->SlavePath()).filename().string();
    EXPECT_NE(run.err.find("\n  KERNEL==\"" + kernelName + "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"),
              std::string::npos)
        << run;
}

}  // namespace
}  // namespace wren::cli::test

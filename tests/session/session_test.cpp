// The session runner against wren-sims on ptys: one session, several at once (results, exit
// codes, the firmware warning asked once), the station's device filter, and the JSON lines of
// many threads written whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/signal_watch.h"
#include "recording.h"
#include "serial/com_ports.h"
#include "serial/unique_fd.h"
#include "session/device_filter.h"
#include "session/json_view.h"
#include "session/runner.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers the one question as told, and counts how often it was asked.
class FixedAsker : public Asker {
public:
    explicit FixedAsker(MessageResult answer) : m_answer(answer) {}
    MessageResult Answer(const std::string&, MessageButtons buttons) override {
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    MessageResult m_answer;
};

void WriteImage(const fs::path& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
}

bool Said(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

class RunnerTest : public ::testing::Test {
protected:
    void Sim(int com) { m_sims.push_back(StartLinkedSim(m_config.ConfigDir(), com)); }

    TempConfig m_config;
    WorkingDir m_work{m_config.Dir() / "work"};
    std::vector<std::unique_ptr<sim::Simulator>> m_sims;
    SignalWatch m_signals;
};

// One session: its task's exit code as a one-port run gives it, and 3 with why when the port
// does not open.
TEST_F(RunnerTest, OneSessionEndsWithItsTasksExitCode) {
    Sim(4);
    struct Case {
        int com;
        int exitCode;
        const char* said;  // a part of an error it shows, or ""
    } cases[] = {{4, kExitOk, ""}, {9, kExitPortNotOpened, "COM9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("COM" + std::to_string(c.com));
        RecordingView view;
        FixedAsker asker(MessageResult::Ok);
        const Outcome outcome = RunOne(m_signals, TaskOf(TaskId::Status),
                                       SessionOptions{c.com, 9600, false, false}, view, asker);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.signal, 0);
        if (*c.said) {
            EXPECT_TRUE(Said(view.Messages(), c.said));
        }
        EXPECT_EQ(asker.asked, 0);
    }
}

// Several sessions at once: each port's result, the run's exit code (3: one did not open, the
// others ran) and the port named.
TEST_F(RunnerTest, SeveralSessionsEachEndWithItsResult) {
    Sim(4);
    Sim(5);
    RecordingView view;
    RecordingOutput out;
    FixedAsker asker(MessageResult::Ok);
    const Outcome outcome =
        RunMany(m_signals, TaskOf(TaskId::Status), ManyRequest{{4, 9, 5}, 9600}, out, view, asker);
    EXPECT_EQ(outcome.exitCode, kExitPortNotOpened);
    const RecordingOutput::Data d = out.data.Copy();
    ASSERT_EQ(d.ports, (std::vector<std::string>{"COM4", "COM9", "COM5"}));
    EXPECT_EQ(d.results.at(0), SessionResult::Done);
    EXPECT_EQ(d.results.at(1), SessionResult::NotOpened);
    EXPECT_EQ(d.results.at(2), SessionResult::Done);
    EXPECT_TRUE(d.summary);
    EXPECT_TRUE(Said(view.Messages(), "wren-cli: could not open COM9."));
}

// The firmware warning is asked once for every port: declined, nothing is sent to any receiver
// and the run fails; accepted, every receiver gets the image.
TEST_F(RunnerTest, TheFirmwareWarningIsAskedOnceForEveryPort) {
    Sim(4);
    Sim(5);
    WriteImage("prom.bin", 2000);
    for (const MessageResult answer : {MessageResult::Cancel, MessageResult::Ok}) {
        const bool ok = answer == MessageResult::Ok;
        SCOPED_TRACE(ok ? "accepted" : "declined");
        RecordingView view;
        RecordingOutput out;
        FixedAsker asker(answer);
        const Outcome outcome = RunMany(m_signals, TaskOf(TaskId::Firmware),
                                        ManyRequest{{4, 5}, 9600}, out, view, asker);
        EXPECT_EQ(asker.asked, 1);
        EXPECT_EQ(outcome.exitCode, ok ? kExitOk : kExitFailed);
        const RecordingOutput::Data d = out.data.Copy();
        for (auto& s : m_sims) EXPECT_EQ(s->Snapshot().firmwareCompleted, ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(d.results.at(0), SessionResult::Done);
            EXPECT_EQ(d.results.at(1), SessionResult::Done);
        } else {
            EXPECT_TRUE(d.results.empty());
            ASSERT_EQ(d.said.count(-1), 1u);
            EXPECT_TRUE(
                Said(d.said.at(-1), "wren-cli: cancelled; nothing was sent to the receivers."));
        }
    }
}

ComPortInfo UsbPort(int number, const std::string& device, const std::string& vendor,
                    const std::string& product, const std::string& byId) {
    ComPortInfo p;
    p.number = number;
    p.device = device;
    p.hardware.node = device;
    p.hardware.usb = true;
    p.hardware.vendorId = vendor;
    p.hardware.productId = product;
    p.hardware.byId = byId;
    p.hardware.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    return p;
}

ComPortInfo PtyEntry(int number, const std::string& device) {
    ComPortInfo p;
    p.number = number;
    p.device = device;
    p.fromEntry = true;
    return p;
}

TEST(DeviceFilterTest, MatchesVendorProductOrANamePattern) {
    const ComPortInfo prolific =
        UsbPort(33, "/dev/ttyUSB0", "067b", "2303",
                "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
    const ComPortInfo ftdi = UsbPort(34, "/dev/ttyUSB1", "0403", "6001",
                                     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
    const ComPortInfo pty = PtyEntry(7, "/dev/pts/5");
    struct Case {
        std::vector<std::string> patterns;
        bool prolific, ftdi, pty;
    } cases[] = {
        {{}, true, true, true},
        {{"067b:2303"}, true, false, false},
        {{"067B:2303"}, true, false, false},  // udev writes lower case; either is taken
        {{"0403:6001", "067b:2303"}, true, true, false},
        {{"usb-FTDI*"}, false, true, false},
        {{"/dev/serial/by-id/usb-Prolific*"}, true, false, false},
        {{"*-usb-0:2:1.0-*"}, true, true, false},  // the socket, by path
        {{"/dev/ttyUSB1"}, false, true, false},
        {{"COM7"}, false, false, true},  // a pty: its entry's name
        {{"/dev/pts/*"}, false, false, true},
        {{"COM33"}, false, false, false},     // a fixed name is no entry
        {{"067b:230"}, false, false, false},  // no pair: a pattern that matches nothing here
    };
    for (const Case& c : cases) {
        DeviceFilter filter;
        std::string error;
        for (const std::string& p : c.patterns) ASSERT_TRUE(filter.Add(p, &error)) << error;
        const std::string what = c.patterns.empty() ? "(none)" : c.patterns.front();
        EXPECT_EQ(filter.Matches(prolific), c.prolific) << what;
        EXPECT_EQ(filter.Matches(ftdi), c.ftdi) << what;
        EXPECT_EQ(filter.Matches(pty), c.pty) << what;
    }
}

TEST(DeviceFilterTest, RefusesPatternsItCannotTake) {
    for (const std::string& bad : {std::string(), std::string("usb FTDI"), std::string("usb\x01"),
                                   std::string(DeviceFilter::kMaxPatternLength + 1, 'a')}) {
        DeviceFilter filter;
        std::string error;
        EXPECT_FALSE(filter.Add(bad, &error)) << bad;
        EXPECT_NE(error.find("--only"), std::string::npos);
    }
    DeviceFilter many;
    std::string error;
    for (size_t i = 0; i < DeviceFilter::kMaxPatterns; ++i) ASSERT_TRUE(many.Add("COM1", &error));
    EXPECT_FALSE(many.Add("COM1", &error));
}

// Many threads writing long lines to one slow reader: every line arrives whole, in each thread's
// order (a pipe takes a long line in pieces, which another thread's could split).
TEST(JsonOutTest, LinesOfManyThreadsArriveWhole) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    constexpr int kThreads = 6;
    constexpr int kLines = 60;
    const std::string filler(20000, 'x');  // beyond what a pipe takes in one piece
    std::string seen;
    std::thread reader([&] {
        char buffer[1500];
        for (ssize_t n; (n = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;) {
            seen.append(buffer, static_cast<size_t>(n));
        }
    });
    {
        JsonOut out{UniqueFd(fds[1])};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    EXPECT_TRUE(out.Write({{"event", "t"}, {"t", t}, {"i", i}, {"x", filler}}));
                }
            });
        }
        for (auto& w : writers) w.join();
    }  // closes the write end
    reader.join();
    std::istringstream in(seen);
    std::vector<int> next(kThreads, 0);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "line " << lines << " is not whole";
        const int t = j["t"].get<int>();
        EXPECT_EQ(j["i"].get<int>(), next[t]++);
        EXPECT_EQ(j["x"].get<std::string>().size(), filler.size());
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace wren::test

// Auto through the dialog logic: simulated receivers and ptys where nothing answers, linked in the
// test's ports folder. Where the search finds a receiver and what it shows meanwhile, the
// assisted-GPS step and its rate switching (once against a real FTP server), which of two
// receivers wins, the end states when none answers or the port is taken before it is reopened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aiding/aiding_fixture.h"
#include "app/dialog.h"
#include "app/window_model.h"
#include "scan/port_scan.h"
#include "serial/posix_device.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/buttons.h"
#include "support/child_process.h"
#include "support/ftp_server.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"

namespace wren {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::kConnectedButtons;
using test::kIdleButtons;
using test::VisibleButtons;

// In the aiding tests' configuration folder and working directory, FTP.ini a plain name there.
class AutoTaskTest : public test::AidingTest {
protected:
    void SetUp() override {
        test::AidingTest::SetUp();
        model.SetMessageHandler(
            [](const std::string&, MessageButtons) { return MessageResult::Ok; });
        model.SetListener([this](WindowModel::Change change, int id) {
            std::lock_guard<std::mutex> g(lock);
            if (change == WindowModel::Change::Text && id == IDC_STATUS) {
                statuses.push_back(model.Text(IDC_STATUS));
                buttonsAtStatus.push_back(VisibleButtons(model));
                if (onStatus) onStatus(statuses.back());
            }
            if (change == WindowModel::Change::Selection && id == IDC_BAUD) {
                rates.push_back(model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD)));
            }
        });
    }
    void TearDown() override {
        dlg.reset();
        for (auto& s : sims) s->Stop();
        test::AidingTest::TearDown();
    }

    // The dialog reads FTP.ini as it is made: write that first.
    void MakeDialog() {
        dlg = std::make_unique<CwrenDlg>(model);
        dlg->OnInitDialog();
        dlg->SetAutoScope(PortScope::LinkedOnly);
        std::lock_guard<std::mutex> g(lock);
        rates.clear();
    }
    sim::Simulator& Receiver(int com, int baud, int replyDelayMs = 0) {
        sim::Options o;
        o.replyDelayMs = replyDelayMs;
        sims.push_back(test::LaunchSim(com, baud, o));
        return *sims.back();
    }
    void Silent(int com) {
        silent.push_back(std::make_unique<test::PtyPeer>(com));
        ASSERT_TRUE(silent.back()->Ok());
    }
    void RunAuto() {
        dlg->OnAutoClicked();
        EXPECT_TRUE(dlg->Busy());
        dlg->WaitForTask();
    }

    // The status lines that name the port, in order.
    std::vector<std::string> StatusesOf(int com) {
        const std::string tag = "COM = " + std::to_string(com) + " Baudrate";
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> lines;
        for (const auto& s : statuses) {
            if (s.find(tag) != std::string::npos) lines.push_back(s);
        }
        return lines;
    }
    const PortScanEntry& Entry(int com) {
        for (const auto& e : dlg->Scan().Table()) {
            if (e.port == com) return e;
        }
        ADD_FAILURE() << "COM" << com << " not in the table";
        return dlg->Scan().Table().front();
    }
    std::string Combo(int id) { return model.GetComboText(id, model.GetComboSelection(id)); }
    static std::vector<int> RateCodes(const sim::Simulator& s) {
        std::vector<int> codes;
        for (const auto& f : s.Snapshot().frames) {
            if (f.payload.at(0) == 0x05) codes.push_back(f.payload.at(2));
        }
        return codes;
    }
    static int FramesWithId(const sim::Simulator& s, uint8_t id) {
        return s.Snapshot().FramesWithId(id);
    }
    void ExpectConnectedTo(int com, int rate) {
        EXPECT_TRUE(dlg->Port().IsOpen());
        EXPECT_EQ(dlg->Port().PortNumber(), com);
        EXPECT_EQ(dlg->Port().BaudRate(), rate);
        EXPECT_TRUE(dlg->Receiver().ReaderRunning());
        EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
        EXPECT_EQ(Combo(IDC_PORT), "COM" + std::to_string(com));
        EXPECT_EQ(Combo(IDC_BAUD), std::to_string(rate));
        // As after Connect: no other port can be picked while one is open.
        EXPECT_FALSE(model.IsEnabled(IDC_PORT));
        EXPECT_FALSE(model.IsEnabled(IDC_BAUD));
    }
    void ExpectIdle() {
        EXPECT_FALSE(dlg->Port().IsOpen());
        EXPECT_FALSE(dlg->Receiver().ReaderRunning());
        EXPECT_EQ(VisibleButtons(model), kIdleButtons);
        EXPECT_TRUE(model.IsEnabled(IDC_PORT));
        EXPECT_TRUE(model.IsEnabled(IDC_BAUD));
        EXPECT_FALSE(dlg->Busy());
    }

    WindowModel model;
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    std::vector<std::unique_ptr<test::PtyPeer>> silent;
    std::unique_ptr<CwrenDlg> dlg;
    std::mutex lock;
    std::vector<std::string> statuses;
    std::vector<std::vector<int>> buttonsAtStatus;
    std::vector<std::string> rates;
    std::function<void(const std::string&)> onStatus;  // on the thread that set the status
};

TEST_F(AutoTaskTest, FindsAReceiverAt19200AmongSilentPortsAndUpdatesItsEphemeris) {
    test::FtpServer server(Dir() / "ftp", {});
    ASSERT_NE(server.Port(), 0) << server.Errors();
    sim::EphemerisFileSpec spec = sim::SpecStartingAt(std::chrono::system_clock::now());
    spec.sets = 2;
    const std::vector<uint8_t> served = sim::MakeEphemerisFile(spec);
    server.Serve("Eph.dat", served);
    server.WriteIni("FTP.ini");
    ASSERT_NO_FATAL_FAILURE(Silent(1));
    sim::Simulator& receiver = Receiver(2, 19200);
    ASSERT_NO_FATAL_FAILURE(Silent(3));
    ASSERT_NO_FATAL_FAILURE(Silent(4));
    MakeDialog();

    RunAuto();

    // Its port tried at each rate in turn until the receiver answered; the task says so again
    // as it connects.
    EXPECT_EQ(StatusesOf(2),
              (std::vector<std::string>{
                  "Scan GPS COM = 2 Baudrate = 38400", "Scan GPS COM = 2 Baudrate = 57600",
                  "Scan GPS COM = 2 Baudrate = 19200", "GPS in COM = 2 Baudrate = 19200",
                  "GPS in COM = 2 Baudrate = 19200"}));
    ExpectConnectedTo(2, 19200);
    // Commanded to 115200 for the upload (code 5) and back to 19200 (code 2) after it.
    EXPECT_EQ(RateCodes(receiver), (std::vector<int>{5, 2}));
    EXPECT_EQ(rates, (std::vector<std::string>{"19200", "115200", "19200"}));
    EXPECT_EQ(receiver.Baud(), 19200);
    EXPECT_EQ(receiver.Snapshot().ephemerisCompleted, 1);
    EXPECT_TRUE(receiver.Snapshot().ephemeris == served);
    EXPECT_EQ(model.Text(IDC_STATUS), "Set Ephemeris Successful...");
    // The window ends on where the receiver is, not on the last step of its update.
    EXPECT_EQ(model.StatusLine(), "GPS in COM = 2 Baudrate = 19200. Set Ephemeris Successful...");
    EXPECT_EQ(dlg->LastAgpsCode(), kSetEphemerisDone);
    EXPECT_EQ(dlg->ConnectedPortName(), "COM2 (" + receiver.SlavePath() + ")");

    // Taken three at a time from the end: COM4, COM3, COM2. Once COM2 answered, COM1 was never
    // taken, and the probes of COM3 and COM4 skipped the rates after the one they were at.
    EXPECT_EQ(Entry(1).state, ProbeState::NotTaken);
    EXPECT_TRUE(StatusesOf(1).empty());
    for (int com : {3, 4}) {
        SCOPED_TRACE(com);
        EXPECT_EQ(Entry(com).state, ProbeState::Probed);
        EXPECT_FALSE(Entry(com).found);
        // They reached 19200 together with COM2; whether they began it before COM2 answered is
        // a matter of microseconds, but 115200 they never tried.
        const std::vector<std::string> tried = StatusesOf(com);
        const std::string scan = "Scan GPS COM = " + std::to_string(com) + " Baudrate = ";
        const std::vector<std::string> order = {scan + "38400", scan + "57600", scan + "19200"};
        ASSERT_GE(tried.size(), 2u);
        ASSERT_LE(tried.size(), 3u);
        EXPECT_TRUE(std::equal(tried.begin(), tried.end(), order.begin()));
    }
    EXPECT_TRUE(Entry(2).found);
    EXPECT_EQ(Entry(2).rate, 19200);
    // No button while the task ran.
    for (size_t i = 0; i + 1 < buttonsAtStatus.size(); ++i) {
        EXPECT_TRUE(buttonsAtStatus[i].empty()) << statuses[i];
    }
}

TEST_F(AutoTaskTest, AReceiverAt115200GetsNoRateChangeAndItsDownloadCanBeStopped) {
    ASSERT_NO_FATAL_FAILURE(Silent(1));
    sim::Simulator& receiver = Receiver(3, 115200);
    MakeDialog();
    // A stop asked for while the found receiver's ephemeris is downloaded ends the download:
    // nothing is written to the receiver then. Asked on the task thread, as a signal's thread
    // would ask it, with no lock of the window's held.
    struct StopAtDownload {
        CwrenDlg* dlg;
        std::vector<bool> granted;
        void OnCode(int code) {
            if (code == kEphDownloadStart) granted.push_back(dlg->RequestStop());
        }
    } stopper{dlg.get(), {}};
    dlg->Receiver().AgpsMsgEvent.AddHandler(&stopper, &StopAtDownload::OnCode);
    const std::vector<bool>& stopGranted = stopper.granted;

    RunAuto();

    EXPECT_EQ(StatusesOf(3),
              (std::vector<std::string>{
                  "Scan GPS COM = 3 Baudrate = 38400", "Scan GPS COM = 3 Baudrate = 57600",
                  "Scan GPS COM = 3 Baudrate = 19200", "Scan GPS COM = 3 Baudrate = 115200",
                  "GPS in COM = 3 Baudrate = 115200", "GPS in COM = 3 Baudrate = 115200"}));
    ExpectConnectedTo(3, 115200);
    EXPECT_TRUE(RateCodes(receiver).empty());
    EXPECT_EQ(rates, (std::vector<std::string>{"115200"}));
    // Stopped before it connected: no FTP error, nothing uploaded, the receiver still found.
    EXPECT_EQ(stopGranted, (std::vector<bool>{true}));
    EXPECT_EQ(dlg->Receiver().LastAgpsCause().fault, AgpsFault::Stopped);
    EXPECT_EQ(FramesWithId(receiver, 0x35), 0);
    EXPECT_TRUE(model.Messages().empty());
}

TEST_F(AutoTaskTest, OfTwoReceiversTheFirstInTableOrderWins) {
    // Both answer at 38400, each probed at once by a worker of its own. COM2, taken first and
    // quicker to answer, is found first; COM1, still answering within the probe's 700 ms, is
    // found too, and being first in the table it is the one connected.
    sim::Simulator& first = Receiver(1, 38400, 450);
    sim::Simulator& second = Receiver(2, 38400, 300);
    MakeDialog();

    ::testing::internal::CaptureStdout();
    RunAuto();
    ::testing::internal::GetCapturedStdout();

    const auto heard = [](const sim::Simulator& s) { return s.Snapshot().frames.at(0).at; };
    ASSERT_LT(heard(second) + 300ms, heard(first) + 450ms) << "COM2 was not the first to answer";
    EXPECT_TRUE(Entry(1).found);
    EXPECT_TRUE(Entry(2).found);
    ExpectConnectedTo(1, 38400);
    EXPECT_EQ(RateCodes(first), (std::vector<int>{5, 3}));
    EXPECT_EQ(FramesWithId(second, 0x02), 1);  // the probe, and nothing after it
    EXPECT_EQ(second.Snapshot().frames.size(), 1u);
    // No FTP.ini: the window ends on the find and on why the update failed, not on its start.
    EXPECT_EQ(model.Text(IDC_STATUS), "Downloading Eph.dat Start...");
    EXPECT_EQ(model.StatusLine(),
              "GPS in COM = 1 Baudrate = 38400. Downloading Eph.dat failed: no FTP server is set "
              "(no HOST in FTP.ini).");
}

TEST_F(AutoTaskTest, AProbeAfterTheFoundPortInTheTableEndsAsItAnswers) {
    // COM1 answers at once. COM2 would answer 500 ms into its probe, within the probe's 700 ms,
    // but it comes after COM1 in the table and so cannot be the port taken: its probe ends as
    // COM1 answers, and it is not found.
    Receiver(1, 38400);
    sim::Simulator& second = Receiver(2, 38400, 500);
    MakeDialog();

    ::testing::internal::CaptureStdout();
    RunAuto();
    ::testing::internal::GetCapturedStdout();

    ExpectConnectedTo(1, 38400);
    EXPECT_TRUE(Entry(1).found);
    EXPECT_FALSE(Entry(2).found);
    EXPECT_LE(FramesWithId(second, 0x02), 1);
}

TEST_F(AutoTaskTest, ReceiverOnTheFirstPortTakenEndsTheSearch) {
    for (int com = 1; com <= 5; ++com) ASSERT_NO_FATAL_FAILURE(Silent(com));
    Receiver(6, 38400);
    MakeDialog();

    ::testing::internal::CaptureStdout();
    RunAuto();
    ::testing::internal::GetCapturedStdout();

    ExpectConnectedTo(6, 38400);
    // COM5 and COM4 were taken with COM6 (unless COM6 answered first): whatever rate they were
    // at, they tried no other.
    for (int com : {4, 5}) EXPECT_LE(StatusesOf(com).size(), 1u) << com;
    for (int com : {1, 2, 3}) {
        EXPECT_EQ(Entry(com).state, ProbeState::NotTaken);
        EXPECT_TRUE(StatusesOf(com).empty());
    }
}

TEST_F(AutoTaskTest, NoReceiverLeavesTheDialogIdleWithThePortClosed) {
    MakeDialog();
    // No port at all: the search ends at once and says so.
    RunAuto();
    ExpectIdle();
    EXPECT_TRUE(dlg->Scan().Table().empty());
    EXPECT_EQ(model.Text(IDC_STATUS),
              "No serial port found. Plug in the receiver and try Auto again.");

    // Connected before: the port is closed for the search (and searched), and stays closed.
    ASSERT_NO_FATAL_FAILURE(Silent(1));
    ASSERT_NO_FATAL_FAILURE(Silent(2));
    model.SelectComboIndex(IDC_PORT, 0);
    dlg->OnConnectClicked();
    ASSERT_TRUE(dlg->Port().IsOpen());
    ASSERT_FALSE(model.IsEnabled(IDC_PORT));

    RunAuto();

    ExpectIdle();
    for (int com : {1, 2}) {
        const std::string scan = "Scan GPS COM = " + std::to_string(com) + " Baudrate = ";
        EXPECT_EQ(StatusesOf(com),
                  (std::vector<std::string>{scan + "38400", scan + "57600", scan + "19200",
                                            scan + "115200", scan + "9600", scan + "4800"}));
        EXPECT_FALSE(Entry(com).found);
    }
    // The status text keeps the last rate tried; the window's line says how the search ended.
    EXPECT_EQ(model.Text(IDC_STATUS).rfind("Scan GPS COM = ", 0), 0u);
    EXPECT_NE(model.Text(IDC_STATUS).find("Baudrate = 4800"), std::string::npos);
    EXPECT_EQ(model.StatusLine(),
              "No receiver answered on 2 ports at any baud rate. Check that it is switched on and "
              "plugged in, then try Auto again.");
}

TEST_F(AutoTaskTest, PortTakenBeforeItIsReopenedIsOfferedForConnect) {
    ASSERT_NO_FATAL_FAILURE(Silent(1));
    sim::Simulator& receiver = Receiver(2, 38400);
    ASSERT_NO_FATAL_FAILURE(Silent(3));
    MakeDialog();

    dlg->OnAutoClicked();
    // The receiver answered; while the probe of COM1, first in the table and so still able to
    // be the port taken, finishes its 700 ms, another program takes COM2 as soon as the probe
    // has let go of it.
    ASSERT_TRUE(receiver.WaitFor([](const sim::Observed& o) { return !o.frames.empty(); }, 5s));
    // The probe lets go once the answer is in, which a loaded machine may delay past COM1's
    // 700 ms; once the task has reopened COM2 no later try can take it, so a long bound is safe.
    int held = -1;
    for (const auto end = Clock::now() + 3s; held < 0 && Clock::now() < end;) {
        held = posix::OpenExclusive(receiver.SlavePath().c_str());
        if (held < 0) std::this_thread::sleep_for(1ms);
    }
    dlg->WaitForTask();
    ASSERT_GE(held, 0) << "the probe kept COM2";
    posix::CloseDevice(held);

    ExpectIdle();
    EXPECT_EQ(model.Text(IDC_STATUS), "Failed to open port 2! Press Connect to try again.");
    // The window's line says why, as the Connect box would: taken by this very process.
    const std::string line = model.StatusLine();
    EXPECT_EQ(line.rfind("Failed to open port 2! COM2 (", 0), 0u) << line;
    EXPECT_NE(line.find("): busy: another program holds it ("), std::string::npos) << line;
    EXPECT_NE(line.find("pid " + std::to_string(::getpid()) + ")"), std::string::npos) << line;
    EXPECT_EQ(Combo(IDC_PORT), "COM2");
    EXPECT_EQ(Combo(IDC_BAUD), "38400");
    EXPECT_EQ(receiver.Snapshot().frames.size(), 1u);  // the probe alone
}

// Another program holds COM1, where the receiver is: the search cannot probe it there and says
// so, with the holder, rather than passing it over; it ends on that port and sends nothing.
TEST_F(AutoTaskTest, APortAnotherProgramHoldsIsNamedWithItsHolder) {
    sim::Simulator& receiver = Receiver(1, 38400);
    ASSERT_NO_FATAL_FAILURE(Silent(2));
    test::Child rival({"sleep", "60"}, {{STDIN_FILENO, receiver.SlavePath(), O_RDONLY | O_NOCTTY}});
    ASSERT_GT(rival.Pid(), 0);
    MakeDialog();

    RunAuto();

    ExpectIdle();
    const std::string holder = "(sleep, pid " + std::to_string(rival.Pid()) + ")";
    std::vector<std::string> aboutCom1;
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& s : statuses) {
            if (s.find("COM = 1 ") != std::string::npos || s.rfind("COM1 ", 0) == 0) {
                aboutCom1.push_back(s);
            }
        }
    }
    EXPECT_EQ(aboutCom1, (std::vector<std::string>{
                             "Scan GPS COM = 1 Baudrate = 38400",
                             "COM1 is busy: another program holds it " + holder,
                             "Scan GPS COM = 1 Baudrate = 57600",
                             "Scan GPS COM = 1 Baudrate = 19200",
                             "Scan GPS COM = 1 Baudrate = 115200",
                             "Scan GPS COM = 1 Baudrate = 9600",
                             "Scan GPS COM = 1 Baudrate = 4800",
                             "COM1 was busy, held by another program " + holder +
                                 ". Close that program and try Auto again.",
                         }));
    EXPECT_EQ(model.Text(IDC_STATUS), aboutCom1.back());
    EXPECT_EQ(Entry(1).busyRates, (std::vector<int>{38400, 57600, 19200, 115200, 9600, 4800}));
    EXPECT_EQ(Entry(1).holderPid, rival.Pid());
    EXPECT_TRUE(Entry(2).busyRates.empty());
    EXPECT_TRUE(receiver.Snapshot().frames.empty());
}

// As two searches at once see each other: the port is let go once the first rate found it busy.
// It is probed at the rates left, and the receiver is found there.
TEST_F(AutoTaskTest, APortLetGoDuringTheSearchIsProbedAtTheRatesLeft) {
    sim::Simulator& receiver = Receiver(1, 57600);
    test::Child rival({"sleep", "60"}, {{STDIN_FILENO, receiver.SlavePath(), O_RDONLY | O_NOCTTY}});
    ASSERT_GT(rival.Pid(), 0);
    MakeDialog();
    onStatus = [&](const std::string& text) {
        if (text.rfind("COM1 is busy", 0) == 0) rival.Stop();
    };

    ::testing::internal::CaptureStdout();  // the FTP error's diagnostic line
    RunAuto();
    ::testing::internal::GetCapturedStdout();

    ExpectConnectedTo(1, 57600);
    EXPECT_EQ(StatusesOf(1),
              (std::vector<std::string>{
                  "Scan GPS COM = 1 Baudrate = 38400", "Scan GPS COM = 1 Baudrate = 57600",
                  "GPS in COM = 1 Baudrate = 57600", "GPS in COM = 1 Baudrate = 57600"}));
    EXPECT_EQ(Entry(1).busyRates, std::vector<int>{38400});
    EXPECT_EQ(FramesWithId(receiver, 0x02), 1);
}

}  // namespace
}  // namespace wren

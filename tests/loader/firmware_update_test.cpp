// The whole firmware update through the dialog logic against the simulated receiver: rate
// switching, every stage's status and progress, the image received byte for byte, and the
// failures the receiver can cause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/dialog_template.h"
#include "app/window_model.h"
#include "receiver/status_codes.h"
#include "serial/com_ports.h"
#include "serial/unique_fd.h"
#include "sim/simulator.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;

namespace wren {
namespace {

constexpr int kCom = 7;

// Status texts and progress values in the order the window got them.
struct Log {
    std::mutex lock;
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, int>> progress;  // (status at the time, value)

    std::vector<int> ProgressDuring(const std::string& status) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<int> out;
        for (const auto& [s, v] : progress) {
            if (s == status) out.push_back(v);
        }
        return out;
    }
};

class FirmwareUpdate : public ::testing::Test {
protected:
    void SetUp() override { m_cwd.emplace(config.Dir() / "work"); }
    void TearDown() override {
        dlg.reset();
        if (sim) sim->Stop();
        m_cwd.reset();
    }

    std::vector<uint8_t> WriteImage(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + i / 7) & 0xFF);
        std::ofstream("prom.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        return bytes;
    }

    void StartSim(int baud, const sim::Faults& faults = {}) {
        sim::Options o;
        o.nmea = true;
        o.outDir = config.Dir() / "received";
        o.faults = faults;
        std::filesystem::create_directories(o.outDir);
        sim = test::LaunchSim(kCom, baud, o);
    }

    // Connects at the rate and runs Firmware D/L, answering the warning with OK.
    void RunUpdate(int baud) {
        ConnectAt(baud);
        dlg->OnFirmwareClicked();
        dlg->WaitForTask();
    }

    // A dialog connected to COM7 at the rate, logging the statuses and the progress.
    void ConnectAt(int baud) {
        model.SetMessageHandler(
            [](const std::string&, MessageButtons) { return MessageResult::Ok; });
        model.SetListener([this](WindowModel::Change change, int id) {
            std::lock_guard<std::mutex> g(log.lock);
            if (change == WindowModel::Change::Text && id == IDC_STATUS) {
                log.statuses.push_back(model.Text(IDC_STATUS));
            } else if (change == WindowModel::Change::Progress) {
                log.progress.emplace_back(model.Text(IDC_STATUS), model.Progress());
            }
        });
        dlg = std::make_unique<CwrenDlg>(model);
        dlg->OnInitDialog();
        model.SelectComboIndex(IDC_PORT, kCom - 1);
        dlg->SelectComboEntry(std::to_string(baud), IDC_BAUD);
        dlg->OnConnectClicked();
        ASSERT_TRUE(dlg->Port().IsOpen());
    }

    std::vector<std::string> Statuses() {
        std::lock_guard<std::mutex> g(log.lock);
        std::vector<std::string> out;
        for (const auto& s : log.statuses) {
            if (!s.empty()) out.push_back(s);
        }
        return out;
    }

    test::TempConfig config;
    WindowModel model;
    Log log;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<CwrenDlg> dlg;

private:
    std::optional<test::WorkingDir> m_cwd;
};

const std::vector<std::string> kSuccess = {
    "Start Download Firmware SREC...", "Download SREC Successful...",
    "Start Download pre-Loader...",    "Downloading pre-Loader Successful...",
    "Start Download Firmware...",      "Download Firmware Successful...",
};

TEST_F(FirmwareUpdate, SucceedsFromEverySavedRateAndReturnsToIt) {
    for (int baud : {9600, 38400, 115200}) {
        SCOPED_TRACE("saved rate " + std::to_string(baud));
        const auto image = WriteImage(20000);
        StartSim(baud);
        RunUpdate(baud);

        EXPECT_EQ(Statuses(), kSuccess);
        EXPECT_EQ(dlg->LastFirmwareCode(), 81);
        auto seen = sim->Snapshot();
        EXPECT_EQ(seen.firmware, image);
        EXPECT_EQ(seen.firmwareCompleted, 1);
        EXPECT_EQ(seen.srecLines.size(), 432u);
        EXPECT_EQ(seen.badSrecLines, 0);
        // Only a rate the loader cannot start from makes the receiver change its rate first.
        EXPECT_EQ(seen.FramesWithId(0x05), (baud == 9600) ? 1 : 0);
        // The pre-loader's four blocks: 33, 66, 99, 100 percent, then 100 once more at "END".
        EXPECT_EQ(log.ProgressDuring("Start Download pre-Loader..."),
                  (std::vector<int>{0, 33, 66, 99, 100, 100}));

        EXPECT_EQ(dlg->Port().BaudRate(), baud);
        EXPECT_EQ(model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD)),
                  std::to_string(baud));
        EXPECT_TRUE(model.IsVisible(IDC_CLOSE));
        EXPECT_TRUE(model.IsVisible(IDC_FIRMWARE));
        EXPECT_FALSE(model.IsVisible(IDC_CONNECT));
        EXPECT_TRUE(dlg->Receiver().ReaderRunning());
        // The receiver boots the new firmware and talks at its rate again.
        size_t lines = model.GetListCount();
        EXPECT_TRUE(
            sim->WaitFor([](const sim::Observed& o) { return o.mode == sim::Mode::Normal; }, 2s));
        for (int i = 0; i < 40 && model.GetListCount() == static_cast<int>(lines); ++i) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_GT(model.GetListCount(), static_cast<int>(lines));

        dlg->OnCloseClicked();
        dlg.reset();
        sim->Stop();
        log.statuses.clear();
        log.progress.clear();
    }
}

TEST_F(FirmwareUpdate, ProgressFollowsTheBlocksOfTheImage) {
    struct Case {
        size_t size;
        std::vector<int> progress;  // while "Start Download Firmware..." shows
    };
    const std::vector<Case> cases = {
        {8192, {0, 100, 100}},
        {10000, {0, 81, 100, 100}},  // no "OK" after the short block: 1808 does not divide 10000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("image of " + std::to_string(c.size) + " bytes");
        const auto image = WriteImage(c.size);
        StartSim(115200);
        RunUpdate(115200);
        EXPECT_EQ(Statuses(), kSuccess);
        EXPECT_EQ(log.ProgressDuring("Start Download Firmware..."), c.progress);
        EXPECT_EQ(sim->Snapshot().firmware, image);
        dlg.reset();
        sim->Stop();
        log.statuses.clear();
        log.progress.clear();
    }
}

// prom.bin replaced once the task has checked it (here as the loader stage starts): what goes out
// is the file checked, whose size the progress counts, not the one the name now stands for.
TEST_F(FirmwareUpdate, ImageReplacedAfterTheCheckIsNotWhatIsSent) {
    const auto image = WriteImage(20000);
    struct Swap {
        void OnCode(int code) {
            if (code != kStartSrec || swapped) return;
            swapped = true;
            std::ofstream("prom.new", std::ios::binary) << std::string(3 * 8192 + 5, 'z');
            std::filesystem::rename("prom.new", "prom.bin");
        }
        bool swapped = false;
    } swap;
    StartSim(115200);
    ConnectAt(115200);
    dlg->Receiver().BinaryMsgEvent.AddHandler(&swap, &Swap::OnCode);
    dlg->OnFirmwareClicked();
    dlg->WaitForTask();

    ASSERT_TRUE(swap.swapped);
    EXPECT_EQ(Statuses(), kSuccess);
    const auto seen = sim->Snapshot();
    EXPECT_EQ(seen.firmware, image);
    ASSERT_FALSE(seen.binsizeLines.empty());
    EXPECT_EQ(seen.binsizeLines.back().rfind("BINSIZE = 20000 ", 0), 0u)
        << seen.binsizeLines.back();
    EXPECT_EQ(dlg->ImageChecked().size, 20000);
    EXPECT_EQ(log.ProgressDuring("Start Download Firmware..."),
              (std::vector<int>{0, 40, 81, 100, 100}));
    dlg.reset();
}

// The task never sends an empty prom.bin; called directly, the transfer sends an image of nothing.
TEST_F(FirmwareUpdate, EmptyImageSentDirectlyIsATransferOfNothing) {
    WriteImage(0);
    StartSim(115200);
    ConnectAt(115200);
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    ASSERT_TRUE(receiver.DownloadSrecLoader());
    ASSERT_TRUE(receiver.DownloadPreLoader());

    EXPECT_TRUE(receiver.DownloadFirmware("prom.bin"));

    EXPECT_EQ(Statuses().back(), "Download Firmware Successful...");
    EXPECT_EQ(log.ProgressDuring("Start Download Firmware..."), (std::vector<int>{0, 100}));
    const auto seen = sim->Snapshot();
    ASSERT_FALSE(seen.binsizeLines.empty());
    EXPECT_EQ(seen.binsizeLines.back(), "BINSIZE = 0 Checksum = 0 Loopnumber = 1 ");
    EXPECT_EQ(seen.firmwareCompleted, 1);
    EXPECT_TRUE(seen.firmware.empty());
}

// The device stops taking the S-record lines: it goes away, or it takes nothing for the write's
// stall limit. Either way that stage fails, and nothing follows it.
TEST_F(FirmwareUpdate, DeviceThatStopsTakingTheSrecLinesFailsThatStage) {
    for (const bool vanish : {true, false}) {
        SCOPED_TRACE(vanish ? "the device vanishes" : "the device stalls");
        WriteImage(1000);
        std::filesystem::remove(ComEntryPath(kCom));  // the link of the round before
        test::PtyPeer peer(kCom);
        ASSERT_TRUE(peer.Ok());
        // A descriptor of our own on the line, to hold back what the port writes.
        UniqueFd line(::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY));
        ASSERT_TRUE(line.Valid());
        ConnectAt(115200);

        dlg->OnFirmwareClicked();
        ASSERT_EQ(peer.Receive(5s, 17).size(), 17u);  // "$LOADER DOWNLOAD" and its NUL
        // The first S-record line then waits for room that never comes.
        ASSERT_EQ(::tcflow(line.Get(), TCOOFF), 0);
        peer.Send(std::string("OK\0", 3));
        if (vanish) {
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (Statuses().empty() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
            peer.Vanish();
        }
        for (int i = 0; i < 1000 && dlg->Busy(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(dlg->Busy()) << "the task is still running after 10 s";

        // Once the task restarts the reader, the status line may go on to say the device is gone.
        std::vector<std::string> stages = Statuses();
        if (stages.size() > 2 && stages.back().rfind("COM7 (", 0) == 0) stages.pop_back();
        EXPECT_EQ(stages, (std::vector<std::string>{"Start Download Firmware SREC...",
                                                    "Downloading Firmware Fail..."}));
        EXPECT_EQ(dlg->LastFirmwareCode(), 85);

        dlg.reset();
        std::lock_guard<std::mutex> g(log.lock);
        log.statuses.clear();
        log.progress.clear();
    }
}

TEST_F(FirmwareUpdate, ErrorAfterABlockStopsTheTransfer) {
    WriteImage(3 * 8192 + 100);
    sim::Faults faults;
    // Once only: a block written after the error would be taken as block 2 and show up.
    faults.loader.push_back({sim::LoaderStage::Block, 2, 2, sim::Transfer::Firmware, 1});
    StartSim(115200, faults);
    RunUpdate(115200);
    EXPECT_EQ(Statuses().back(), "Downloading Firmware Fail...");
    EXPECT_EQ(dlg->LastFirmwareCode(), 85);
    // The refused block was not written again and the third never followed.
    EXPECT_EQ(sim->Snapshot().firmware.size(), 8192u);
    EXPECT_EQ(sim->Snapshot().firmwareCompleted, 0);
    EXPECT_TRUE(model.IsVisible(IDC_CLOSE));
}

TEST_F(FirmwareUpdate, PreLoaderGetsThreeAttempts) {
    WriteImage(1000);
    sim::Faults faults;
    faults.loader.push_back({sim::LoaderStage::End, 0, 3, sim::Transfer::PreLoader, 0});
    StartSim(38400, faults);
    RunUpdate(38400);
    const std::vector<std::string> expected = {
        "Start Download Firmware SREC...", "Download SREC Successful...",
        "Start Download pre-Loader...",    "Start Download pre-Loader...",
        "Start Download pre-Loader...",    "Downloading pre-Loader Fail...",
    };
    EXPECT_EQ(Statuses(), expected);
    EXPECT_EQ(sim->Snapshot().binsizeLines.size(), 3u);
    EXPECT_TRUE(sim->Snapshot().firmware.empty());
    EXPECT_EQ(dlg->LastFirmwareCode(), 89);
    EXPECT_EQ(dlg->Port().BaudRate(), 38400);
}

// Shown once: the update waits the whole reply limit for an "END" that never comes.
TEST_F(FirmwareUpdate, MissingEndIsAFailureThatKeepsTheLastStatus) {
    const auto image = WriteImage(9000);
    sim::Faults faults;
    faults.loader.push_back({sim::LoaderStage::End, 0, 0, sim::Transfer::Firmware, 0});
    StartSim(115200, faults);
    auto start = std::chrono::steady_clock::now();
    RunUpdate(115200);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(Statuses().back(), "Start Download Firmware...");
    EXPECT_EQ(dlg->LastFirmwareCode(), 80);
    EXPECT_EQ(sim->Snapshot().firmware, image);
}

// A failed update ends on a line that says what failed and why, and what became of the receiver:
// before the loader took over nothing was written and it runs its firmware as before; from the
// image on it may be without firmware. The device gone, the window's gone state says the same.
TEST_F(FirmwareUpdate, AFailedUpdateSaysWhatFailedAndWhatBecameOfTheReceiver) {
    using sim::FaultKind, sim::FaultStage;
    struct Case {
        const char* name;
        int simBaud;
        int baud;  // the user's
        std::function<void(sim::Faults&)> faults;
        LoaderStage stage;
        LinkFault fault;
        std::string line;  // {port}: the port's name
        sim::Mode mode;    // the receiver's, after the run
    };
    const std::string notStarted = " The receiver is untouched and runs its own firmware.";
    const std::string inLoader =
        " The receiver waits in its loader, at 115200 baud, until it is switched off or updated "
        "again. Run the update again.";
    const std::string again = " Plug it in, connect and press Firmware D/L again.";
    const Case cases[] = {
        {"the loader request refused", 115200, 115200,
         [](sim::Faults& f) { f.loader = {{.stage = sim::LoaderStage::Download, .error = 5}}; },
         LoaderStage::Request, LinkFault::ErrorReply,
         "The firmware update did not start and nothing was written: the receiver on {port} at "
         "115200 baud refused the "
         "loader request." +
             notStarted + " Run the update again.",
         sim::Mode::Normal},
        {"gone at the loader request", 115200, 115200,
         [](sim::Faults& f) {
             f.points = {{.kind = FaultKind::Vanish, .stage = FaultStage::Download}};
         },
         LoaderStage::Request, LinkFault::Gone,
         "{port} is gone; the firmware update did not start and nothing was written." + again,
         sim::Mode::Vanished},
        {"a loader line refused: the pre-loader's size then too", 38400, 38400,
         [](sim::Faults& f) {
             f.points = {{.kind = FaultKind::Nack, .stage = FaultStage::Srec, .k = 5}};
         },
         LoaderStage::PreLoaderSize, LinkFault::ErrorReply,
         "The firmware update did not complete, but the firmware was not written: the receiver on "
         "{port} at 115200 baud refused the pre-loader's size (its BINSIZE line), the last of 3 "
         "attempts." +
             inLoader,
         sim::Mode::BinaryLoader},
        {"a block of the image refused", 115200, 115200,
         [](sim::Faults& f) {
             f.loader = {{sim::LoaderStage::Block, 2, 2, sim::Transfer::Firmware, 1}};
         },
         LoaderStage::ImageBlock, LinkFault::ErrorReply,
         "The firmware update did not complete and the receiver may be without firmware: the "
         "receiver on {port} at 115200 baud refused block 2 of the image. Run the update again "
         "before powering the receiver off.",
         sim::Mode::BinaryLoader},
        {"gone during the image", 115200, 115200,
         [](sim::Faults& f) { f.vanishInImageBytes = 3 * 8192; }, LoaderStage::ImageBlock,
         LinkFault::Gone, "{port} is gone; the firmware update did not complete." + again,
         sim::Mode::Vanished},
        // Shown once: the loader request waits out its 20 s.
        {"a wrong rate: the rate change and the loader request unanswered", 38400, 9600,
         [](sim::Faults&) {}, LoaderStage::Request, LinkFault::NoReply,
         "The firmware update did not start and nothing was written: the receiver on {port} did "
         "not acknowledge the "
         "change from 9600 to 115200 baud, and at 115200 baud did not answer the loader request "
         "within 20 s." +
             notStarted +
             " The likely cause is a wrong port or rate: check that the receiver is switched on, "
             "plugged into {port} and talks at 9600 baud.",
         sim::Mode::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = WriteImage(5 * 8192);
        sim::Faults faults;
        c.faults(faults);
        StartSim(c.simBaud, faults);
        RunUpdate(c.baud);

        const LoaderCause& cause = dlg->Receiver().LastLoaderCause();
        EXPECT_EQ(cause.stage, c.stage);
        EXPECT_EQ(cause.fault, c.fault);
        std::string line = c.line;
        for (size_t at; (at = line.find("{port}")) != std::string::npos;) {
            line.replace(at, 6, dlg->ConnectedPortName());
        }
        EXPECT_EQ(model.StatusLine(), line);
        const sim::Observed seen = sim->Snapshot();
        EXPECT_EQ(seen.mode, c.mode);
        EXPECT_EQ(seen.firmwareCompleted, 0);
        if (c.stage == LoaderStage::Request) {
            // Untouched: not a line of the loader reached it, and it is at its own rate.
            EXPECT_TRUE(seen.srecLines.empty());
            if (c.mode == sim::Mode::Normal) {
                EXPECT_EQ(sim->Baud(), c.simBaud);
            }
        }

        dlg.reset();
        sim->Stop();
        std::lock_guard<std::mutex> g(log.lock);
        log.statuses.clear();
        log.progress.clear();
    }
}

}  // namespace
}  // namespace wren

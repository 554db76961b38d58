// CwrenDlg against a real pty: initial state, the button sets of Connect and Close, the saved
// entries, the Firmware D/L guard and warning, the firmware task when prom.bin is absent, and
// Close pressed while a task runs.
#include "app/dialog.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/window_model.h"
#include "serial/com_ports.h"
#include "serial/unique_fd.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/as_root.h"
#include "support/buttons.h"
#include "support/pty_peer.h"
#include "support/saved_entries.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace wren {
namespace {

using test::kConnectedButtons;
using test::kIdleButtons;
using test::VisibleButtons;

using test::StoreEntries;

// The line speed of the pty as seen through a descriptor of our own, opened before the port
// takes the tty exclusively. Setting it lets a test see whether the port reconfigured the line.
class LineSpeed {
public:
    explicit LineSpeed(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    bool Ok() const { return m_fd.Valid(); }
    speed_t Get() const {
        termios t{};
        tcgetattr(m_fd.Get(), &t);
        return cfgetospeed(&t);
    }
    bool Set(speed_t speed) {
        termios t{};
        if (tcgetattr(m_fd.Get(), &t) != 0) return false;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        return tcsetattr(m_fd.Get(), TCSANOW, &t) == 0;
    }

private:
    UniqueFd m_fd;
};

void WriteBytes(const std::filesystem::path& path, size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.SetMessageHandler([this](const std::string&, MessageButtons buttons) {
            {
                std::lock_guard<std::mutex> g(lock);
                buttonsSeen.push_back(buttons);
            }
            return buttons == MessageButtons::Ok ? MessageResult::Ok : warningAnswer.load();
        });
        // Snapshots the window and the busy flag when the task resets the progress bar, i.e.
        // while it runs. Set before any other thread touches the model.
        model.SetListener([this](WindowModel::Change change, int id) {
            if (change == WindowModel::Change::Visibility && id == IDC_CONNECT &&
                std::this_thread::get_id() != testThread && holdTask.exchange(false)) {
                HoldTaskThread();
            }
            if (change != WindowModel::Change::Progress || !watchTask.load()) return;
            std::lock_guard<std::mutex> g(lock);
            duringTask.push_back({VisibleButtons(model), dlg->CanClose()});
        });
    }

    // Runs on the task thread as it starts hiding the buttons (Connect first, Close next): keeps
    // it there until the test lets it go, for at most ten seconds.
    void HoldTaskThread() {
        taskHeld = true;
        const auto end = Clock::now() + 10s;
        while (!releaseTask.load() && Clock::now() < end) std::this_thread::sleep_for(5ms);
    }

    bool WaitUntil(const std::atomic<bool>& flag) {
        const auto end = Clock::now() + 10s;
        while (!flag.load() && Clock::now() < end) std::this_thread::sleep_for(5ms);
        return flag.load();
    }

    void AddPeer(int com) {
        peers.push_back(std::make_unique<test::PtyPeer>(com));
        ASSERT_TRUE(peers.back()->Ok());
    }

    void Init() {
        dlg = std::make_unique<CwrenDlg>(model);
        dlg->OnInitDialog();
    }

    void Connect(int portIndex, int baudIndex) {
        model.SelectComboIndex(IDC_PORT, portIndex);
        model.SelectComboIndex(IDC_BAUD, baudIndex);
        dlg->OnConnectClicked();
        ASSERT_TRUE(dlg->Port().IsOpen());
    }

    // Connected to COM7 at the baud index, a prom.bin of 1000 bytes in the working directory, and
    // the warning to be answered with OK.
    void ConnectWithImage(int baudIndex) {
        workDir = std::make_unique<test::WorkingDir>(config.Dir() / "work");
        WriteBytes("prom.bin", 1000);
        AddPeer(7);
        warningAnswer = MessageResult::Ok;
        Init();
        Connect(6, baudIndex);
    }

    // The reader purges the port as it starts, so a line sent at that moment may be dropped:
    // send again until one arrives.
    bool LineReachesList(test::PtyPeer& peer, const std::string& text) {
        const auto end = Clock::now() + 5s;
        while (Clock::now() < end) {
            peer.Send(text + "\r\n");
            for (int i = 0; i < 10; ++i) {
                for (const auto& line : model.ListLines()) {
                    if (line.rfind(text, 0) == 0) return true;
                }
                std::this_thread::sleep_for(30ms);
            }
        }
        return false;
    }

    struct Snapshot {
        std::vector<int> visible;
        bool canClose;
    };

    test::TempConfig config;
    std::unique_ptr<test::WorkingDir> workDir;  // back to the first one before config goes
    WindowModel model;
    std::vector<std::unique_ptr<test::PtyPeer>> peers;  // outlive the dialog and its port
    std::unique_ptr<CwrenDlg> dlg;

    std::atomic<MessageResult> warningAnswer{MessageResult::Cancel};
    std::atomic<bool> watchTask{false};
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<bool> holdTask{false}, taskHeld{false}, releaseTask{false};
    std::mutex lock;
    std::vector<MessageButtons> buttonsSeen;
    std::vector<Snapshot> duringTask;
};

// Runs in a child process: with no thread to be had (RLIMIT_NPROC at 0; as nobody when started as
// root, whom the limit does not hold), Auto cannot start its task. The dialog must come out as
// the click found it, not busy for good, and say why; with threads again, Auto runs. The exit
// code says whether all held; stderr says what did not.
int AutoWithoutThreads() {
    ::alarm(30);  // a wait that never returns ends the child, and so fails the test
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fputs("cannot drop root\n", stderr);
        return 2;
    }
    int result = 0;
    auto check = [&result](bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "%s\n", what.c_str());
        result = 1;
    };
    WindowModel window;
    CwrenDlg dlg(window);
    dlg.OnInitDialog();
    dlg.SetAutoScope(PortScope::LinkedOnly);
    rlimit limit{};
    ::getrlimit(RLIMIT_NPROC, &limit);
    const rlimit none{0, limit.rlim_max};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
        std::fputs("cannot set RLIMIT_NPROC\n", stderr);
        return 2;
    }

    dlg.OnAutoClicked();

    check(!dlg.Busy() && dlg.CanClose(), "still busy");
    check(dlg.TaskStartError() == EAGAIN, "error " + std::to_string(dlg.TaskStartError()));
    check(window.Text(IDC_STATUS) ==
              "Failed to start the task: Resource temporarily unavailable. Close other programs "
              "and try again.",
          "status: " + window.Text(IDC_STATUS));
    check(VisibleButtons(window) == kIdleButtons, "buttons changed");
    if (!dlg.Busy()) dlg.WaitForTask();  // returns at once

    ::setrlimit(RLIMIT_NPROC, &limit);
    dlg.OnAutoClicked();
    dlg.WaitForTask();
    check(dlg.TaskStartError() == 0, "second start failed");
    check(
        window.Text(IDC_STATUS) == "No serial port found. Plug in the receiver and try Auto again.",
        "second status: " + window.Text(IDC_STATUS));
    return result;
}

// ---- Initialisation and saved entries ------------------------------------------------------

struct SavedCase {
    const char* legend;
    std::optional<int> comport, baudrate;  // raw registry values; nullopt: nothing stored
    int portSelection, baudSelection;      // -1: no entry selected
};

TEST(DialogInit, ShowsTitleIdleButtonsAndSavedEntries) {
    const SavedCase cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, 0, 0},
        {"COM7 at 57600", 6, 4, 6, 4},
        {"last entries", 99, 5, 99, 5},
        {"only the low byte counts", 256, 2, 0, 2},
        {"comport 100 is past COM100", 100, 1, -1, 1},
        {"comport 255", 255, 1, -1, 1},
        {"baudrate 6 is past 115200", 3, 6, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        test::TempConfig config;
        if (c.comport) StoreEntries(*c.comport, *c.baudrate);
        WindowModel window;
        CwrenDlg dialog(window);
        dialog.OnInitDialog();

        EXPECT_EQ(window.Text(kWindow), "Firmware Update 1.11 ");
        EXPECT_EQ(VisibleButtons(window), kIdleButtons);
        EXPECT_EQ(window.GetComboSelection(IDC_PORT), c.portSelection);
        EXPECT_EQ(window.GetComboSelection(IDC_BAUD), c.baudSelection);
        EXPECT_TRUE(window.IsEnabled(IDC_PORT));
        EXPECT_TRUE(window.IsEnabled(IDC_BAUD));
        EXPECT_TRUE(dialog.CanClose());
    }
}

TEST_F(DialogTest, ConnectWithoutASelectedEntryFailsAndOpensNothing) {
    // Devices wait on COM1 and COM4, where a fallback to another entry would land.
    AddPeer(1);
    AddPeer(4);
    const SavedCase cases[] = {
        {"comport 100", 100, 1, -1, 1},
        {"comport 255", 255, 1, -1, 1},
        {"baudrate 6", 3, 6, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        StoreEntries(*c.comport, *c.baudrate);
        WindowModel window;
        CwrenDlg dialog(window);
        dialog.OnInitDialog();
        dialog.OnConnectClicked();

        EXPECT_FALSE(dialog.Port().IsOpen());
        EXPECT_FALSE(dialog.Receiver().ReaderRunning());
        ASSERT_EQ(window.Messages().size(), 1u);
        EXPECT_EQ(window.Messages()[0], kSelectPortAndRate);
        EXPECT_EQ(VisibleButtons(window), kIdleButtons);
        EXPECT_TRUE(window.IsEnabled(IDC_PORT));
        EXPECT_TRUE(window.IsEnabled(IDC_BAUD));
    }
}

// ---- Connect and Close ---------------------------------------------------------------------

TEST_F(DialogTest, ConnectAndCloseSwitchButtonSetsAndSaveTheEntries) {
    AddPeer(7);
    Init();
    model.InsertListLine(0, "from an earlier session");
    dlg->SetStatusText("stale status");

    Connect(6, 4);  // COM7 at 57600
    EXPECT_EQ(dlg->Port().PortNumber(), 7);
    EXPECT_EQ(dlg->Port().BaudRate(), 57600);
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_FALSE(model.IsEnabled(IDC_PORT));
    EXPECT_FALSE(model.IsEnabled(IDC_BAUD));
    EXPECT_TRUE(model.ListLines().empty());
    EXPECT_EQ(model.Text(IDC_STATUS), "");
    EXPECT_TRUE(model.Messages().empty());
    EXPECT_TRUE(LineReachesList(*peers[0], "$GPGGA,connected"));

    {
        // A later start selects what Connect saved.
        WindowModel window;
        CwrenDlg later(window);
        later.OnInitDialog();
        EXPECT_EQ(window.GetComboSelection(IDC_PORT), 6);
        EXPECT_EQ(window.GetComboSelection(IDC_BAUD), 4);
    }

    dlg->SetStatusText("Download Firmware Successful...");
    dlg->OnCloseClicked();
    EXPECT_FALSE(dlg->Port().IsOpen());
    EXPECT_FALSE(dlg->Receiver().ReaderRunning());
    EXPECT_EQ(VisibleButtons(model), kIdleButtons);
    EXPECT_TRUE(model.IsEnabled(IDC_PORT));
    EXPECT_TRUE(model.IsEnabled(IDC_BAUD));
    EXPECT_EQ(model.Text(IDC_STATUS), "");

    // Connect works again after Close.
    Connect(6, 1);
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_TRUE(LineReachesList(*peers[0], "$GPRMC,again"));
}

TEST_F(DialogTest, FailedConnectNamesThePortAndLeavesTheListAlone) {
    // COM7 is an entry whose device is gone.
    std::filesystem::create_symlink(config.Dir() / "no-such-tty", ComEntryPath(7));
    Init();
    model.InsertListLine(0, "kept");
    dlg->SetStatusText("kept status");
    model.SelectComboIndex(IDC_PORT, 6);
    model.SelectComboIndex(IDC_BAUD, 3);
    dlg->OnConnectClicked();

    EXPECT_FALSE(dlg->Port().IsOpen());
    EXPECT_FALSE(dlg->Receiver().ReaderRunning());
    EXPECT_EQ(model.Messages(), std::vector<std::string>{"Failed to open port 7!"});
    EXPECT_EQ(buttonsSeen, std::vector<MessageButtons>{MessageButtons::Ok});
    EXPECT_EQ(model.ListLines(), std::vector<std::string>{"kept"});
    // The status text is what the console logged; the window's line says why, as the box does.
    EXPECT_EQ(model.Text(IDC_STATUS), "kept status");
    EXPECT_EQ(model.StatusLine(), "Failed to open port 7! " + model.MessageDetails().back());
    EXPECT_EQ(VisibleButtons(model), kIdleButtons);
    EXPECT_TRUE(model.IsEnabled(IDC_PORT));
    EXPECT_TRUE(model.IsEnabled(IDC_BAUD));

    // Nothing was saved.
    WindowModel window;
    CwrenDlg later(window);
    later.OnInitDialog();
    EXPECT_EQ(window.GetComboSelection(IDC_PORT), 0);
    EXPECT_EQ(window.GetComboSelection(IDC_BAUD), 0);
}

// ---- Firmware D/L guard and warning --------------------------------------------------------

TEST_F(DialogTest, FirmwareWhileNotConnectedAsksToConnectAndStartsNothing) {
    warningAnswer = MessageResult::Ok;  // even a confirmed warning must not be reached
    Init();
    dlg->OnFirmwareClicked();
    EXPECT_EQ(model.Messages(), std::vector<std::string>{"Please connect to Velmora GPS"});
    EXPECT_EQ(buttonsSeen, std::vector<MessageButtons>{MessageButtons::Ok});
    EXPECT_FALSE(dlg->Busy());
    EXPECT_TRUE(dlg->CanClose());
    EXPECT_EQ(VisibleButtons(model), kIdleButtons);
}

TEST_F(DialogTest, CancelledWarningStartsNothingAndTheReaderKeepsRunning) {
    AddPeer(7);
    Init();
    Connect(6, 1);
    dlg->OnFirmwareClicked();  // the warning is answered with its default, Cancel

    EXPECT_EQ(model.Messages(),
              std::vector<std::string>{
                  "After firmware update, logger data and marked return points will be erased.\r\n"
                  "Be sure to retrieve the data using logwise prior to firmware update if data "
                  "valuable."});
    EXPECT_EQ(buttonsSeen, std::vector<MessageButtons>{MessageButtons::OkCancel});
    EXPECT_FALSE(dlg->Busy());
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_TRUE(dlg->Receiver().ReaderRunning());
    EXPECT_TRUE(LineReachesList(*peers[0], "$GPGSA,still listening"));
    // Nothing went to the receiver.
    EXPECT_TRUE(peers[0]->Receive(300ms).empty());
}

// ---- Firmware task without prom.bin --------------------------------------------------------

struct RateCase {
    int baudIndex;
    int rate;
    speed_t speed;
    bool reopened;  // the task reopens the port at the saved rate at its end
};

TEST_F(DialogTest, FirmwareTaskWithoutPromBinRestoresTheConnectedState) {
    const RateCase cases[] = {
        {1, 9600, B9600, true},
        {3, 38400, B38400, true},
        {5, 115200, B115200, false},
    };
    test::WorkingDir cwd(config.Dir() / "work");
    AddPeer(7);
    warningAnswer = MessageResult::Ok;
    Init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        LineSpeed line(peers[0]->SlavePath());
        ASSERT_TRUE(line.Ok());
        Connect(6, c.baudIndex);
        ASSERT_EQ(line.Get(), c.speed);
        // Disturb what the task's end restores, so that restoring shows.
        ASSERT_TRUE(line.Set(B4800));
        model.SelectComboIndex(IDC_BAUD, 0);
        model.SetProgress(55);
        dlg->SetStatusText("before the task");
        {
            std::lock_guard<std::mutex> g(lock);
            duringTask.clear();
        }

        watchTask = true;
        dlg->OnFirmwareClicked();
        EXPECT_FALSE(dlg->CanClose());  // busy from the click on
        dlg->WaitForTask();
        watchTask = false;

        {
            std::lock_guard<std::mutex> g(lock);
            ASSERT_EQ(duringTask.size(), 1u);
            EXPECT_TRUE(duringTask[0].visible.empty());
            EXPECT_FALSE(duringTask[0].canClose);
        }
        EXPECT_TRUE(dlg->CanClose());
        EXPECT_EQ(model.Text(IDC_STATUS), "prom.bin not found");
        // The window's line names the folder it looked in.
        EXPECT_EQ(model.StatusLine(), "prom.bin not found in " +
                                          std::filesystem::current_path().string() +
                                          ". Put the firmware image there and press Firmware "
                                          "D/L again.");
        EXPECT_EQ(model.Progress(), 0);
        EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
        EXPECT_TRUE(dlg->Port().IsOpen());
        EXPECT_EQ(dlg->Port().BaudRate(), c.rate);
        if (c.reopened) {
            EXPECT_EQ(line.Get(), c.speed);
            EXPECT_EQ(model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD)),
                      std::to_string(c.rate));
        } else {
            EXPECT_EQ(line.Get(), B4800);  // at 115200 the port is left as it was
        }
        EXPECT_TRUE(dlg->Receiver().ReaderRunning());
        EXPECT_TRUE(LineReachesList(*peers[0], "$GPGGA,after " + std::to_string(c.rate)));
        // Without an image nothing is sent, not even a rate change.
        EXPECT_TRUE(peers[0]->Receive(300ms).empty());

        dlg->OnCloseClicked();
    }
}

// ---- Firmware task: only a usable prom.bin reaches the receiver ----------------------------

struct ImageCase {
    const char* legend;
    std::function<void(const std::filesystem::path&)> make;  // makes prom.bin at the path
    bool unreadableByRootToo;                                // false: root reads it anyway
};

TEST_F(DialogTest, FirmwareTaskSendsNothingForAnUnusablePromBin) {
    namespace fs = std::filesystem;
    const ImageCase cases[] = {
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, true},
        {"an empty file", [](const fs::path& p) { WriteBytes(p, 0); }, true},
        {"a FIFO, which must not block the task",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         true},
        {"2^31 bytes, one more than the receiver takes",
         [](const fs::path& p) {
             WriteBytes(p, 0);
             fs::resize_file(p, 0x80000000ULL);  // sparse: no disk space
         },
         true},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, true},
        {"a file nobody may read",
         [](const fs::path& p) {
             WriteBytes(p, 100);
             fs::permissions(p, fs::perms::none);
         },
         false},
    };
    AddPeer(7);
    warningAnswer = MessageResult::Ok;
    Init();
    Connect(6, 5);  // 115200: the task would send "$LOADER DOWNLOAD" first, with no rate change
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        if (!c.unreadableByRootToo && test::SkippedAsRoot(c.legend)) continue;
        const fs::path dir = config.Dir() / ("work" + std::to_string(++n));
        test::WorkingDir cwd(dir);
        ASSERT_NO_FATAL_FAILURE(c.make(dir / "prom.bin"));
        dlg->SetStatusText("before the task");

        dlg->OnFirmwareClicked();
        const auto end = Clock::now() + 5s;
        while (dlg->Busy() && Clock::now() < end) std::this_thread::sleep_for(10ms);
        if (dlg->Busy()) {
            ADD_FAILURE() << "the task is still running after 5 s";
            // A task stuck opening the FIFO is let go by a writer.
            UniqueFd writer(::open((dir / "prom.bin").c_str(), O_WRONLY | O_NONBLOCK));
            dlg->WaitForTask();
        }

        EXPECT_EQ(model.Text(IDC_STATUS), "prom.bin not found");
        // The window says what is wrong with it, and where.
        EXPECT_NE(model.StatusLine().find("(in " + dir.string() + ")"), std::string::npos)
            << model.StatusLine();
        EXPECT_EQ(model.StatusLine().rfind("prom.bin ", 0), 0u) << model.StatusLine();
        EXPECT_EQ(model.Progress(), 0);
        EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
        EXPECT_TRUE(dlg->Receiver().ReaderRunning());
        // What the task wrote is in the pty already: a short look tells.
        EXPECT_TRUE(peers[0]->Receive(20ms).empty());
    }
}

// ---- A task whose thread cannot be started -------------------------------------------------

TEST(DialogTask, AThreadThatCannotStartLeavesTheDialogFreeAndSaysWhy) {
    test::TempConfig config;
    EXPECT_EXIT(std::_Exit(AutoWithoutThreads()), ::testing::ExitedWithCode(0), "");
}

// ---- Stopping: allowed before the receiver is written, refused while it is ------------------

TEST_F(DialogTest, AStopAskedBeforeTheTransferKeepsEveryByteFromTheReceiver) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithImage(1));  // 9600: the first byte would be the rate change
    EXPECT_TRUE(dlg->RequestStop());

    dlg->OnFirmwareClicked();
    dlg->WaitForTask();

    EXPECT_EQ(dlg->LastFirmwareCode(), 0);
    EXPECT_TRUE(peers[0]->Receive(20ms).empty());
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_TRUE(dlg->Receiver().ReaderRunning());
}

TEST_F(DialogTest, AStopIsRefusedWhileTheReceiverIsBeingWritten) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithImage(5));
    EXPECT_FALSE(dlg->Transferring());

    dlg->OnFirmwareClicked();
    // "$LOADER DOWNLOAD" with its NUL has gone out: the receiver is being written.
    ASSERT_EQ(peers[0]->Receive(5s, 17).size(), 17u);
    EXPECT_TRUE(dlg->Transferring());
    EXPECT_FALSE(dlg->RequestStop());
    peers[0]->Vanish();  // ends the loader's reply wait at once
    dlg->WaitForTask();

    EXPECT_EQ(dlg->LastFirmwareCode(), kFirmwareFail);
    EXPECT_FALSE(dlg->Transferring());
    EXPECT_TRUE(dlg->RequestStop());
}

// ---- A device that goes away while connected ------------------------------------------------

TEST_F(DialogTest, DeviceThatVanishesWhileConnectedLeavesTheIdleStateWithItsName) {
    AddPeer(7);
    Init();
    Connect(6, 1);
    const std::string name = "COM7 (" + peers[0]->SlavePath() + ")";
    peers[0]->Vanish();

    const auto end = Clock::now() + 5s;
    while (model.Text(IDC_STATUS).empty() && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string status = model.Text(IDC_STATUS);
    EXPECT_EQ(status.rfind(name + " is gone", 0), 0u) << status;
    EXPECT_NE(status.find("Plug it in again"), std::string::npos) << status;
    // What the window offers is what can be done: pick a port and connect again.
    EXPECT_EQ(VisibleButtons(model), kIdleButtons);
    EXPECT_TRUE(model.IsEnabled(IDC_PORT));
    EXPECT_TRUE(model.IsEnabled(IDC_BAUD));
    EXPECT_TRUE(dlg->DeviceGone());
    EXPECT_FALSE(dlg->PortUsable());
    dlg->OnFirmwareClicked();
    EXPECT_EQ(model.Messages().back(), kPleaseConnect);
    EXPECT_FALSE(dlg->Busy());

    // Plugged in again: Connect lets the dead port and its idle reader go and opens the new one.
    std::filesystem::remove(ComEntryPath(7));
    AddPeer(7);
    Connect(6, 1);
    EXPECT_FALSE(dlg->DeviceGone());
    EXPECT_EQ(model.Text(IDC_STATUS), "");
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_TRUE(LineReachesList(*peers[1], "$GPGGA,again"));
}

// Close pressed while a task runs: the task stops the reader before it hides the buttons, so Close
// is still visible for a moment after the task has begun (the test holds the task there). Close
// is refused then, since the port is the task's until it ends; the task reopens the port at the
// saved rate (other than 115200) or leaves it as it was (115200), and the window shows it
// connected, the lists disabled, whichever happened.
TEST_F(DialogTest, CloseWhileATaskRunsLeavesTheDialogConsistent) {
    const RateCase cases[] = {
        {1, 9600, B9600, true},
        {5, 115200, B115200, false},
    };
    test::WorkingDir cwd(config.Dir() / "work");
    AddPeer(7);
    warningAnswer = MessageResult::Ok;
    Init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Connect(6, c.baudIndex);
        dlg->Receiver().StopReader();
        taskHeld = false;
        releaseTask = false;
        holdTask = true;

        dlg->OnFirmwareClicked();
        ASSERT_TRUE(WaitUntil(taskHeld));
        ASSERT_TRUE(dlg->Busy());
        ASSERT_TRUE(model.IsVisible(IDC_CLOSE));  // what the user can still press
        dlg->OnCloseClicked();
        releaseTask = true;
        dlg->WaitForTask();

        // Whatever Close did, the window must describe the port as it is.
        EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
        EXPECT_TRUE(dlg->Port().IsOpen());
        EXPECT_FALSE(model.IsEnabled(IDC_PORT));
        EXPECT_FALSE(model.IsEnabled(IDC_BAUD));
        dlg->OnCloseClicked();
    }
}

}  // namespace
}  // namespace wren

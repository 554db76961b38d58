// The window against a simulated receiver on a pty, driven through its widgets: Connect and
// Close, a port that does not open (and why), the firmware warning answered both ways, a whole
// firmware update while the window keeps working and refuses to close, a receiver that goes away
// while connected or during an update (and a device that goes without a word, its entry then
// absent), a loader that never answers, the controls during the status query, the busy bar once
// a task has ended, assisted GPS that cannot reach its FTP server (FTP.ini read as each task
// runs), and the first line after Connect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QToolTip>
#include <fstream>
#include <functional>
#include <memory>

#include "gui_support.h"
#include "serial/com_ports.h"
#include "serial/serial_port.h"
#include "settings/settings.h"
#include "sim/simulator.h"
#include "support/ftp_server.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"
#include "window/port_list.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 7;

class WindowSession : public ::testing::Test {
protected:
    void SetUp() override { m_cwd = std::make_unique<test::WorkingDir>(config.Dir() / "work"); }
    void TearDown() override {
        dialog.reset();
        if (sim) sim->Stop();
        m_cwd.reset();
    }

    void StartSim(int baud, int flashDelayMs = 0,
                  const std::function<void(sim::Options&)>& more = {}) {
        sim::Options o;
        o.nmea = true;
        o.flashDelayMs = flashDelayMs;
        o.configDir = config.Dir();
        if (more) more(o);
        sim = test::LaunchSim(kCom, baud, o);
    }

    void Open() {
        dialog = std::make_unique<DialogWindow>();
        dialog->show();
    }

    void ConnectAt(const char* baud) {
        test::Choose(*dialog, IDC_PORT, "COM7");
        test::Choose(*dialog, IDC_BAUD, baud);
        test::Click(*dialog, IDC_CONNECT);
        ASSERT_TRUE(dialog->Logic().Port().IsOpen());
    }

    // Chooses the context menu's entry of a task whose button the window keeps hidden.
    void TriggerMenuEntry(int id) {
        QAction* entry = nullptr;
        for (QAction* action : dialog->ContextMenu()->actions()) {
            if (action->data().toInt() == id) entry = action;
        }
        ASSERT_NE(entry, nullptr);
        entry->trigger();
    }

    bool RowsReach(int rows) {
        return test::WaitUntil([&] { return test::ListRows(*dialog) >= rows; }, 10s);
    }

    // The window's account of a receiver that went away, and every control as the idle state
    // has it: pick a port, connect again.
    void ExpectGoneState(const std::string& device) {
        const QString status = test::StatusText(*dialog);
        EXPECT_TRUE(status.startsWith(QString::fromStdString("COM7 (" + device + ") is gone")))
            << status.toStdString();
        EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
        for (int id : {IDC_PORT, IDC_BAUD, IDC_CONNECT, IDC_FIRMWARE}) {
            EXPECT_TRUE(dialog->Control(id)->isEnabled()) << id;
        }
        EXPECT_EQ(test::ProgressValue(*dialog), 0);
        EXPECT_EQ(Bar()->maximum(), 100);  // not busy
        EXPECT_FALSE(dialog->Logic().PortUsable());
        EXPECT_FALSE(dialog->Logic().Busy());
    }

    QProgressBar* Bar() const { return static_cast<QProgressBar*>(dialog->Control(IDC_PROGRESS)); }

    static void WriteImage(size_t size) {
        std::vector<char> image(size);
        for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + i / 251);
        std::ofstream("prom.bin", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
    }

    test::TempConfig config;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<DialogWindow> dialog;

private:
    std::unique_ptr<test::WorkingDir> m_cwd;
};

TEST_F(WindowSession, ConnectShowsTheReceiversSentencesAndCloseStopsTheReader) {
    StartSim(9600);
    Open();
    ConnectAt("9600");

    EXPECT_EQ(test::ShownButtons(*dialog), test::kConnectedButtons);
    EXPECT_FALSE(dialog->Control(IDC_PORT)->isEnabled());
    EXPECT_FALSE(dialog->Control(IDC_BAUD)->isEnabled());
    ASSERT_TRUE(RowsReach(5));
    for (int row = 0; row < 5; ++row) {
        EXPECT_TRUE(test::ListRow(*dialog, row).startsWith("$GP"))
            << test::ListRow(*dialog, row).toStdString();
        EXPECT_FALSE(test::ListRow(*dialog, row).contains('\r'));
    }
    // The entries of a successful Connect are what the next start selects.
    SettingsRecord saved;
    LoadSettings(saved);
    EXPECT_EQ(saved.comport, kCom - 1);
    EXPECT_EQ(saved.baudrate, 1);

    test::Click(*dialog, IDC_CLOSE);
    EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
    EXPECT_TRUE(dialog->Control(IDC_PORT)->isEnabled());
    EXPECT_TRUE(dialog->Control(IDC_BAUD)->isEnabled());
    EXPECT_FALSE(dialog->Logic().Port().IsOpen());
    EXPECT_FALSE(dialog->Logic().Receiver().ReaderRunning());
    const int rows = test::ListRows(*dialog);
    QTest::qWait(1500);  // the receiver talks once a second
    EXPECT_EQ(test::ListRows(*dialog), rows);
}

TEST_F(WindowSession, ReceiverThatVanishesWhileConnectedLeavesTheIdleStateToConnectAgain) {
    StartSim(9600);
    test::BoxAnswerer boxes;
    Open();
    ConnectAt("9600");
    ASSERT_TRUE(RowsReach(1));
    const std::string device = sim->SlavePath();
    sim->Stop();  // the adapter is unplugged: its pty and link go away

    ASSERT_TRUE(
        test::WaitUntil([&] { return test::ShownButtons(*dialog) == test::kIdleButtons; }, 5s));
    ExpectGoneState(device);
    EXPECT_TRUE(test::StatusText(*dialog).endsWith("Plug it in again and connect again."));
    // Firmware D/L says what is missing; nothing starts.
    test::Click(*dialog, IDC_FIRMWARE);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kPleaseConnect);
    EXPECT_FALSE(dialog->Logic().Busy());

    // Plugged in again: Connect opens it, and the list goes on.
    StartSim(9600);
    test::Click(*dialog, IDC_CONNECT);
    EXPECT_TRUE(dialog->Logic().PortUsable());
    EXPECT_EQ(test::ShownButtons(*dialog), test::kConnectedButtons);
    // The line that told of the device gone now tells of the connect, until the first sentence.
    EXPECT_EQ(test::StatusText(*dialog).toStdString(),
              ConnectedText(dialog->Logic().ConnectedPortName(), 9600));
    EXPECT_TRUE(RowsReach(1));
}

// The receiver goes away in the middle of the image. Whether the task then has to reopen the port
// at the user's rate (9600) or finds it gone where it is (115200), the window ends as an unplug
// while connected does, and says that the update did not complete.
TEST_F(WindowSession, ReceiverThatVanishesDuringTheUpdateEndsInTheGoneState) {
    WriteImage(6 * 8192);
    for (const char* baud : {"9600", "115200"}) {
        SCOPED_TRACE(baud);
        StartSim(std::atoi(baud), 0,
                 [](sim::Options& o) { o.faults.vanishInImageBytes = 3 * 8192; });
        test::BoxAnswerer boxes(QMessageBox::Ok);
        Open();
        ConnectAt(baud);
        const std::string device = sim->SlavePath();

        test::Click(*dialog, IDC_FIRMWARE);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return !dialog->Logic().Busy() && dialog->Control(IDC_FIRMWARE)->isEnabled(); },
            60s));
        ExpectGoneState(device);
        EXPECT_TRUE(test::StatusText(*dialog).contains("the firmware update did not complete"))
            << test::StatusText(*dialog).toStdString();
        EXPECT_FALSE(dialog->Logic().Receiver().ReaderRunning());
        if (std::string(baud) == "9600") test::SaveShot(*dialog, "wren-gone");

        test::Click(*dialog, IDC_FIRMWARE);
        ASSERT_EQ(boxes.Boxes().size(), 2u);  // the warning, then this
        EXPECT_EQ(boxes.Boxes()[1].text, kPleaseConnect);
        EXPECT_FALSE(dialog->Logic().Busy());
        dialog.reset();
        sim->Stop();
    }
}

// A loader that never answers keeps the task waiting for 20 s: the status line names the stage
// and the limit, the bar shows that it is busy. Unplugging the receiver ends the wait at once.
TEST_F(WindowSession, LoaderThatDoesNotAnswerIsShownAsAWaitWithItsLimit) {
    WriteImage(8192);
    StartSim(115200, 0, [](sim::Options& o) {
        sim::LoaderFault silent;
        silent.stage = sim::LoaderStage::Download;
        o.faults.loader.push_back(silent);
    });
    test::BoxAnswerer boxes(QMessageBox::Ok);
    Open();
    ConnectAt("115200");
    const std::string device = sim->SlavePath();

    test::Click(*dialog, IDC_FIRMWARE);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return test::StatusText(*dialog).startsWith("Start Download Firmware SREC..."); },
        10s));
    QTest::qWait(300);  // still waiting
    EXPECT_EQ(test::StatusText(*dialog),
              "Start Download Firmware SREC... waiting for the receiver to answer (at most 20 s)");
    EXPECT_TRUE(dialog->Logic().Busy());
    EXPECT_TRUE(test::ShownButtons(*dialog).empty());
    EXPECT_EQ(Bar()->maximum(), 0);  // busy, not an empty bar
    test::SaveShot(*dialog, "wren-waiting");

    sim->Stop();
    ASSERT_TRUE(test::WaitUntil(
        [&] { return !dialog->Logic().Busy() && dialog->Control(IDC_CONNECT)->isEnabled(); }, 10s));
    ExpectGoneState(device);
}

// The status query keeps Close and Firmware D/L on screen; while it runs they, the lists and the
// task entries are disabled, so a click on them visibly cannot do anything.
TEST_F(WindowSession, ControlsThatCannotActDuringAQueryAreDisabled) {
    // The receiver acknowledges the query and never sends the status: it waits out its limit.
    StartSim(9600, 0, [](sim::Options& o) { o.faults.noAgpsStatus = true; });
    test::BoxAnswerer boxes;
    Open();
    ConnectAt("9600");

    ASSERT_NO_FATAL_FAILURE(TriggerMenuEntry(IDC_STATUS_QUERY));
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Control(IDC_CLOSE)->isEnabled(); }, 5s));
    EXPECT_TRUE(dialog->Logic().Busy());
    EXPECT_EQ(test::ShownButtons(*dialog), test::kConnectedButtons);
    for (int id : {IDC_CLOSE, IDC_FIRMWARE, IDC_PORT, IDC_BAUD}) {
        EXPECT_FALSE(dialog->Control(id)->isEnabled()) << id;
    }
    for (QAction* action : dialog->ContextMenu()->actions()) {
        if (action->data().isValid()) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    EXPECT_EQ(test::StatusText(*dialog), kTaskStartNote);
    EXPECT_EQ(Bar()->maximum(), 0);
    QTest::mouseClick(test::Button(*dialog, IDC_FIRMWARE), Qt::LeftButton);
    EXPECT_TRUE(boxes.Boxes().empty());

    ASSERT_TRUE(test::WaitUntil([&] { return dialog->Control(IDC_CLOSE)->isEnabled(); }, 20s));
    EXPECT_FALSE(dialog->Logic().Busy());
    // The query's end, and why, rather than the bare code.
    EXPECT_EQ(test::StatusText(*dialog).toStdString(),
              "Target Timeout... the receiver on COM7 (" + sim->SlavePath() +
                  ") at 9600 baud acknowledged the status query but did not send its status "
                  "within " +
                  std::to_string(kAgpsStatusReplyMs / 1000) + " s.");
    EXPECT_TRUE(dialog->Control(IDC_FIRMWARE)->isEnabled());
    // Connected: the lists stay off, as Connect left them.
    EXPECT_FALSE(dialog->Control(IDC_PORT)->isEnabled());
    EXPECT_EQ(Bar()->maximum(), 100);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// AGPS from the context menu in one window, started before any FTP.ini was there: with no
// FTP.ini, then with one written since that names a server that never answers, then with one
// that names none and the system folder's FTP.ini giving it. Each time the FTP client's text is
// in a box, below it the server FTP.ini names (or that none is set), the files read as the task
// ran (or where wren looked) and what to check; once the task has ended, the status line says
// that the download failed and why, whole, rather than that it is starting.
TEST_F(WindowSession, AgpsReadsFtpIniAsItIsNowAndSaysWhichServerAndWhy) {
    const std::filesystem::path system = config.Dir() / "system";
    ::setenv("WREN_SYSTEM_DIR", system.c_str(), 1);
    test::FtpServer silent(config.Dir() / "ftp", {.fault = "silent"});
    ASSERT_NE(silent.Port(), 0) << silent.Errors();
    const std::string work = std::filesystem::current_path().string();
    const std::string port = std::to_string(silent.Port());
    const std::string connectFailed =
        "Downloading Eph.dat failed: could not connect to the FTP server 127.0.0.1 port " + port +
        ": ";
    const struct {
        const char* shot;
        std::string ini, systemIni;  // what FTP.ini here and in the system folder hold; "": none
        std::string detail, line;    // the box's detail and the status line begin so
    } cases[] = {
        {"wren-agps-no-ftp-ini", "", "",
         "No FTP server is set: give HOST in FTP.ini in the current directory (or HOST and "
         "PASSWORD in " +
             system.string() + "/FTP.ini). wren found no FTP.ini: it looked in " + work +
             " and in " + system.string() + ".",
         "Downloading Eph.dat failed: no FTP server is set (no HOST in FTP.ini)."},
        {"wren-agps-silent-server",
         "[FTP]\nHOST = 127.0.0.1\nPORT = " + port + "\nUSER = velmora\nPASSWORD = pw\n", "",
         "Could not connect to the FTP server 127.0.0.1 port " + port +
             " as user velmora. The settings were read from FTP.ini in " + work +
             ". Check HOST, PORT, USER and PASSWORD in FTP.ini",
         connectFailed},
        {"wren-agps-system-host", "[FTP]\nPORT = " + port + "\nUSER = velmora\n",
         "[FTP]\nHOST = 127.0.0.1\nPASSWORD = pw\n",
         "Could not connect to the FTP server 127.0.0.1 port " + port +
             " as user velmora. The settings were read from FTP.ini in " + work +
             ", the defaults for HOST and PASSWORD from " + system.string() + "/FTP.ini.",
         connectFailed},
    };
    StartSim(115200);
    Open();
    dialog->Logic().Receiver().SetFtpTimeouts({30000, 2, 180, 300});  // a greeting awaited 2 s
    ConnectAt("115200");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        // Written while the window is open.
        std::filesystem::remove("FTP.ini");
        std::filesystem::remove_all(system);
        if (!c.ini.empty()) std::ofstream("FTP.ini") << c.ini;
        if (!c.systemIni.empty()) {
            std::filesystem::create_directories(system);
            std::ofstream(system / "FTP.ini") << c.systemIni;
        }
        // As private as files that hold the password should be: no warning box before the error.
        ::chmod("FTP.ini", 0600);
        ::chmod((system / "FTP.ini").c_str(), 0640);
        test::BoxAnswerer boxes(QMessageBox::Ok, QString(c.shot) + "-box");
        ASSERT_NO_FATAL_FAILURE(TriggerMenuEntry(IDC_AGPS));
        ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Logic().Busy(); }, 20s));
        dialog->SyncNow();

        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const test::SeenBox& box = boxes.Boxes()[0];
        EXPECT_FALSE(box.text.isEmpty());  // the client's own words, as wren-cli prints them
        EXPECT_TRUE(box.informative.startsWith(QString::fromStdString(c.detail)))
            << box.informative.toStdString();
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        const std::string line = test::StatusText(*dialog).toStdString();
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        if (!c.ini.empty()) {
            EXPECT_NE(line.find(box.text.toStdString()), std::string::npos) << line;
        }
        EXPECT_FALSE(static_cast<StatusLine*>(dialog->Control(IDC_STATUS))->Elided()) << line;
        EXPECT_EQ(test::ShownButtons(*dialog), test::kConnectedButtons);
        test::SaveShot(*dialog, QString(c.shot) + "-line");
    }
    // The system folder's file, which holds the password, readable by all: a box of its own says
    // so, and how to fix it, before the download and its error box, once.
    ASSERT_EQ(::chmod((system / "FTP.ini").c_str(), 0644), 0);
    test::BoxAnswerer boxes(QMessageBox::Ok, "wren-agps-readable-password-box");
    ASSERT_NO_FATAL_FAILURE(TriggerMenuEntry(IDC_AGPS));
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Logic().Busy(); }, 20s));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    const std::string path = (system / "FTP.ini").string();
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Warning: " + path + " holds the FTP password and every user can read it; run " +
                  "chmod 640 " + path + " and give it the group of wren's users (chgrp GROUP " +
                  path + ").");
    EXPECT_TRUE(boxes.Boxes()[1].informative.startsWith("Could not connect"));
    ::unsetenv("WREN_SYSTEM_DIR");
}

// The receiver talks at its line rate; Connect lands anywhere in its second, often in the middle
// of a sentence. Whatever the purge cut in two does not reach the list.
TEST_F(WindowSession, TheFirstLineAfterConnectIsAWholeSentence) {
    StartSim(9600, 0, [](sim::Options& o) { o.pace = true; });
    Open();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ConnectAt("9600");
        ASSERT_TRUE(RowsReach(1));
        EXPECT_TRUE(test::ListRow(*dialog, 0).startsWith("$GP"))
            << test::ListRow(*dialog, 0).toStdString();
        test::Click(*dialog, IDC_CLOSE);
        QTest::qWait(97 * round);  // the next Connect at another point of the second
    }
}

// Counts the steps of the style's animations that reach a widget: each repaints it.
class AnimationSteps : public QObject {
public:
    explicit AnimationSteps(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleAnimationUpdate) ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// A task that waits shows the busy bar, which the style animates. Once the task has ended the bar
// is an empty bar with a range again and nothing animates it any more: a window that has finished
// a task costs what it did before. The next task's bar is busy again. The button that had the
// focus before the task disabled it has it again.
TEST_F(WindowSession, TheBusyBarStopsWhenTheTaskEnds) {
    // The receiver acknowledges the query and never sends the status: it waits out its limit.
    StartSim(9600, 0, [](sim::Options& o) { o.faults.noAgpsStatus = true; });
    test::BoxAnswerer boxes;
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    ConnectAt("9600");
    EXPECT_TRUE(dialog->Control(IDC_CLOSE)->hasFocus());
    AnimationSteps steps(Bar());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(TriggerMenuEntry(IDC_STATUS_QUERY));
        ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Control(IDC_CLOSE)->isEnabled(); }, 5s));
        EXPECT_EQ(Bar()->maximum(), 0);
        const int before = steps.Count();
        ASSERT_TRUE(test::WaitUntil([&] { return steps.Count() > before + 3; }, 2s))
            << "the busy bar does not move";

        ASSERT_TRUE(test::WaitUntil([&] { return dialog->Control(IDC_CLOSE)->isEnabled(); }, 20s));
        EXPECT_EQ(Bar()->minimum(), 0);
        EXPECT_EQ(Bar()->maximum(), 100);
        EXPECT_EQ(Bar()->value(), 0);
        QTest::qWait(100);  // the animation's last step, turned away
        const int after = steps.Count();
        QTest::qWait(500);
        EXPECT_EQ(steps.Count(), after) << "the empty bar is still animated";
        EXPECT_TRUE(dialog->Control(IDC_CLOSE)->hasFocus());
    }
}

// A device that goes without a word to the ports folder or udev (a pty whose other side closed;
// its entry stays, dangling): the reader finds it gone and says so, and the port list shows its
// entry as absent from then on. Connect then fails, and the status line says why rather than
// still telling how the last connection ended.
TEST_F(WindowSession, ADeviceThatWentIsAbsentAndAFailedConnectReplacesItsLine) {
    constexpr int kPtyCom = 5;
    // Each entry reaches its pty through a link of the test's own, which goes with the pty: the
    // entry then dangles even when another program's pty takes the number at once.
    const auto throughLink = [&](int com, const test::PtyPeer& pty) {
        const std::filesystem::path link = config.Dir() / ("pty-COM" + std::to_string(com));
        std::filesystem::create_symlink(pty.SlavePath(), link);
        std::filesystem::remove(ComEntryPath(com));
        std::filesystem::create_symlink(link, ComEntryPath(com));
        return link;
    };
    test::PtyPeer peer(kPtyCom);
    auto other = std::make_unique<test::PtyPeer>(kPtyCom + 1);
    ASSERT_TRUE(peer.Ok() && other->Ok());
    const std::filesystem::path peerLink = throughLink(kPtyCom, peer);
    const std::filesystem::path otherLink = throughLink(kPtyCom + 1, *other);
    test::BoxAnswerer boxes;
    Open();
    auto* ports = static_cast<QComboBox*>(dialog->Control(IDC_PORT));
    const auto present = [&](int com) {
        // The marker is a dot drawn in the middle of its square, or nothing.
        const QImage marker = ports->itemIcon(com - 1).pixmap(10, 10).toImage();
        return qAlpha(marker.pixel(5, 5)) != 0;
    };
    const auto beside = [&](int com) {
        return ports->itemData(com - 1, kPortDeviceRole).toString().toStdString();
    };
    for (int com : {kPtyCom, kPtyCom + 1}) EXPECT_TRUE(present(com)) << com;
    EXPECT_EQ(beside(kPtyCom), "pty_slave \u00b7 " + peer.SlavePath());

    // Gone while nobody held it: the list shows so as it drops down.
    other.reset();
    std::filesystem::remove(otherLink);
    ports->showPopup();
    EXPECT_FALSE(present(kPtyCom + 1));
    EXPECT_EQ(beside(kPtyCom + 1), "(not plugged in)");
    ports->hidePopup();

    // Gone while connected.
    test::Choose(*dialog, IDC_PORT, "COM5");
    test::Click(*dialog, IDC_CONNECT);
    ASSERT_TRUE(dialog->Logic().PortUsable());
    peer.Vanish();
    std::filesystem::remove(peerLink);
    ASSERT_TRUE(
        test::WaitUntil([&] { return test::ShownButtons(*dialog) == test::kIdleButtons; }, 5s));
    EXPECT_TRUE(test::StatusText(*dialog).startsWith(
        QString::fromStdString("COM5 (" + peerLink.string() + ") is gone")))
        << test::StatusText(*dialog).toStdString();
    EXPECT_FALSE(present(kPtyCom));
    EXPECT_EQ(beside(kPtyCom), "(not plugged in)");

    test::Click(*dialog, IDC_CONNECT);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Failed to open port 5!");
    const QString line = test::StatusText(*dialog);
    EXPECT_TRUE(line.startsWith("Failed to open port 5! COM5 (") &&
                line.contains("): no such device."))
        << line.toStdString();
    EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
    EXPECT_FALSE(present(kPtyCom));
}

TEST_F(WindowSession, PortThatDoesNotOpenIsNamedInABox) {
    std::filesystem::create_symlink(config.Dir() / "no-such-tty", ComEntryPath(kCom));
    test::BoxAnswerer boxes;
    Open();
    test::Choose(*dialog, IDC_PORT, "COM7");
    test::Click(*dialog, IDC_CONNECT);

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const test::SeenBox& box = boxes.Boxes()[0];
    EXPECT_EQ(box.text, "Failed to open port 7!");
    // Below it, why and what to do, as wren-cli says it.
    EXPECT_TRUE(box.informative.startsWith(
        QString::fromStdString("COM7 (" + ComEntryPath(kCom).string() +
                               "): no such device. Check that the receiver is plugged in")))
        << box.informative.toStdString();
    EXPECT_EQ(box.title, "wren");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.parent, dialog.get());
    EXPECT_TRUE(box.modal);
    EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
    EXPECT_TRUE(dialog->Control(IDC_PORT)->isEnabled());
    EXPECT_FALSE(dialog->Logic().Port().IsOpen());
}

// Another program holds the port: the box keeps its text and adds the cause and its holder.
TEST_F(WindowSession, BusyPortNamesItsHolderInTheBox) {
    StartSim(9600);
    CSerialPort holder;
    ASSERT_TRUE(holder.Open(kCom, 9600));
    test::BoxAnswerer boxes(QMessageBox::Ok, "wren-busy-port");
    Open();
    test::Choose(*dialog, IDC_PORT, "COM7");
    test::Click(*dialog, IDC_CONNECT);

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Failed to open port 7!");
    const QString why = boxes.Boxes()[0].informative;
    EXPECT_TRUE(
        why.startsWith(QString::fromStdString("COM7 (" + ComEntryPath(kCom).string() + "): busy")))
        << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("pid %1)").arg(::getpid()))) << why.toStdString();
    EXPECT_TRUE(why.endsWith("Close that program and try again.")) << why.toStdString();
    EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
}

TEST_F(WindowSession, FirmwareWarningAnsweredWithCancelStartsNothing) {
    StartSim(9600);
    test::BoxAnswerer boxes(QMessageBox::Cancel);
    Open();
    // Not connected yet: the guard asks for a connection first.
    test::Click(*dialog, IDC_FIRMWARE);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please connect to Velmora GPS");
    EXPECT_EQ(boxes.Boxes()[0].buttons, QMessageBox::Ok);

    ConnectAt("9600");
    ASSERT_TRUE(RowsReach(1));
    test::Click(*dialog, IDC_FIRMWARE);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    const test::SeenBox& warning = boxes.Boxes()[1];
    EXPECT_EQ(warning.text,
              "After firmware update, logger data and marked return points will be erased.\n"
              "Be sure to retrieve the data using logwise prior to firmware update if data "
              "valuable.");
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(warning.defaultButton, QMessageBox::Cancel);

    EXPECT_FALSE(dialog->Logic().Busy());
    EXPECT_EQ(test::ShownButtons(*dialog), test::kConnectedButtons);
    const int rows = test::ListRows(*dialog);
    EXPECT_TRUE(RowsReach(rows + 2));  // still listening
    const sim::Observed seen = sim->Snapshot();
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_TRUE(seen.srecLines.empty());
}

// What the widgets showed while the update ran, sampled on the GUI thread every 10 ms. Each list
// keeps a value once, when it changes.
struct Samples {
    std::vector<std::vector<int>> buttons;
    std::vector<QString> statuses;
    std::vector<int> progress;
    std::vector<QString> bauds;
    qint64 worstGapMs = 0;

    template <class T>
    static void Keep(std::vector<T>& list, const T& value) {
        if (list.empty() || list.back() != value) list.push_back(value);
    }
};

bool IsSubsequence(const std::vector<QString>& part, const std::vector<QString>& whole) {
    size_t i = 0;
    for (const QString& s : whole) {
        if (i < part.size() && part[i] == s) ++i;
    }
    return i == part.size();
}

TEST_F(WindowSession, FirmwareUpdateRunsWhileTheWindowStaysResponsiveAndRefusesToClose) {
    std::vector<uint8_t> image(6 * 8192);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::ofstream("prom.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    // A slow flash keeps each block on screen for a while.
    StartSim(9600, 100);
    test::BoxAnswerer boxes(QMessageBox::Ok);
    Open();
    ConnectAt("9600");

    Samples samples;
    bool triedToClose = false;
    QString statusAtRefusal;
    bool tasksOffered = false;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(10);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        samples.worstGapMs = std::max(samples.worstGapMs, sinceTick.restart());
        const std::vector<int> shown = test::ShownButtons(*dialog);
        Samples::Keep(samples.buttons, shown);
        if (!test::StatusText(*dialog).isEmpty())
            Samples::Keep(samples.statuses, test::StatusText(*dialog));
        Samples::Keep(samples.progress, test::ProgressValue(*dialog));
        Samples::Keep(samples.bauds, test::ComboText(*dialog, IDC_BAUD));
        if (shown.empty() && !triedToClose) {
            // Every way of closing, in the middle of the update.
            triedToClose = true;
            statusAtRefusal = test::StatusText(*dialog);
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
            QTest::keyClick(dialog->List(), Qt::Key_Return);
            dialog->close();
            dialog->PostCloseRequest();  // what a termination signal does
            EXPECT_EQ(QToolTip::text(), kTaskRunningNote);
            EXPECT_EQ(test::StatusText(*dialog), statusAtRefusal);
            for (QAction* action : dialog->ContextMenu()->actions()) {
                if (action->data().isValid()) tasksOffered |= action->isEnabled();
            }
        }
    });
    sampler.start();

    test::Click(*dialog, IDC_FIRMWARE);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(dialog->Logic().Busy());
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog->Logic().Busy(); }, 60s));
    QTest::qWait(100);  // the last repaint and the posted close request
    sampler.stop();

    EXPECT_TRUE(triedToClose);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Refusals(), 4);
    EXPECT_FALSE(tasksOffered);
    // The GUI thread kept serving its timer: no stall worth a person's notice.
    EXPECT_LT(samples.worstGapMs, 500);

    // A repaint may fall between two of the calls that make up a set; only whole sets count.
    std::vector<std::vector<int>> sets;
    for (const auto& shown : samples.buttons) {
        if (shown.empty() || shown == test::kConnectedButtons || shown == test::kIdleButtons) {
            Samples::Keep(sets, shown);
        }
    }
    EXPECT_EQ(sets, (std::vector<std::vector<int>>{
                        test::kConnectedButtons, {}, test::kConnectedButtons}));
    EXPECT_EQ(samples.bauds, (std::vector<QString>{"9600", "115200", "9600"}));
    // The status line in order: the window's own lines as the task starts, switches the rate and
    // waits for the loader, then the loader's stages.
    const std::vector<QString> lines = {
        kTaskStartNote,
        "Switching to 115200 baud... waiting for the receiver to answer (at most 6 s)",
        "Start Download Firmware SREC... waiting for the receiver to answer (at most 20 s)",
        "Start Download Firmware SREC...",
        "Download SREC Successful...",
        "Start Download pre-Loader...",
        "Downloading pre-Loader Successful...",
        "Start Download Firmware...",
        "Download Firmware Successful..."};
    EXPECT_TRUE(IsSubsequence(samples.statuses, lines));
    // The loader's stage is over in moments on a pty; the rate change and the block transfers
    // last long enough to see.
    for (const QString& line : {lines[1], lines[5], lines[7], lines[8]}) {
        EXPECT_NE(std::find(samples.statuses.begin(), samples.statuses.end(), line),
                  samples.statuses.end())
            << line.toStdString();
    }
    EXPECT_EQ(samples.statuses.back(), "Download Firmware Successful...");
    int moving = 0;
    for (int value : samples.progress) moving += (value > 0 && value < 100);
    EXPECT_GE(moving, 4);
    EXPECT_EQ(samples.progress.back(), 100);
    EXPECT_EQ(sim->Snapshot().firmware, image);
    EXPECT_TRUE(dialog->Logic().Receiver().ReaderRunning());

    // The full bar is the update's; Close starts the window over, and so does the next Connect.
    test::Click(*dialog, IDC_CLOSE);
    EXPECT_EQ(test::ProgressValue(*dialog), 0);
    test::Click(*dialog, IDC_CONNECT);
    EXPECT_EQ(test::ProgressValue(*dialog), 0);

    // Once the task has ended, closing works.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Refusals(), 4);
    EXPECT_FALSE(dialog->Logic().Port().IsOpen());
    EXPECT_FALSE(dialog->Logic().Receiver().ReaderRunning());
}

}  // namespace
}  // namespace wren

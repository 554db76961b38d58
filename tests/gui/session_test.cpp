// The window against a simulated receiver on a pty, driven through its widgets: Connect and
// Close, a port that does not open, the firmware warning answered both ways, and a whole firmware
// update while the window keeps working and refuses to close.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolTip>
#include <fstream>
#include <memory>

#include "gui_support.h"
#include "serial/com_ports.h"
#include "settings/settings.h"
#include "sim/simulator.h"
#include "support/temp_config.h"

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

    void StartSim(int baud, int flashDelayMs = 0) {
        sim::Options o;
        o.com = kCom;
        o.baud = baud;
        o.pace = false;
        o.nmea = true;
        o.flashDelayMs = flashDelayMs;
        o.configDir = config.Dir();
        sim = std::make_unique<sim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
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

    bool RowsReach(int rows) {
        return test::WaitUntil([&] { return test::ListRows(*dialog) >= rows; }, 10s);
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

TEST_F(WindowSession, ReceiverThatVanishesIsNamedOnTheStatusLineAndCloseStillWorks) {
    StartSim(9600);
    Open();
    ConnectAt("9600");
    ASSERT_TRUE(RowsReach(1));
    const std::string device = sim->SlavePath();
    sim->Stop();  // the adapter is unplugged: its pty and link go away

    ASSERT_TRUE(test::WaitUntil([&] { return !test::StatusText(*dialog).isEmpty(); }, 5s));
    const QString status = test::StatusText(*dialog);
    EXPECT_TRUE(status.startsWith(QString::fromStdString("COM7 (" + device + ") is gone")))
        << status.toStdString();
    EXPECT_EQ(test::ShownButtons(*dialog), test::kConnectedButtons);

    test::Click(*dialog, IDC_CLOSE);
    EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
    EXPECT_FALSE(dialog->Logic().Port().IsOpen());
    EXPECT_FALSE(dialog->Logic().Receiver().ReaderRunning());
    EXPECT_EQ(test::StatusText(*dialog), "");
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
    EXPECT_EQ(box.title, "wren");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.parent, dialog.get());
    EXPECT_TRUE(box.modal);
    EXPECT_EQ(test::ShownButtons(*dialog), test::kIdleButtons);
    EXPECT_TRUE(dialog->Control(IDC_PORT)->isEnabled());
    EXPECT_FALSE(dialog->Logic().Port().IsOpen());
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
    const std::vector<QString> stages = {
        "Start Download Firmware SREC...", "Download SREC Successful...",
        "Start Download pre-Loader...",    "Downloading pre-Loader Successful...",
        "Start Download Firmware...",      "Download Firmware Successful..."};
    EXPECT_TRUE(IsSubsequence(samples.statuses, stages));
    // The loader's stage is over in moments on a pty; the block transfers last long enough to see.
    for (const QString& stage : {stages[2], stages[4], stages[5]}) {
        EXPECT_NE(std::find(samples.statuses.begin(), samples.statuses.end(), stage),
                  samples.statuses.end())
            << stage.toStdString();
    }
    EXPECT_EQ(samples.statuses.back(), "Download Firmware Successful...");
    int moving = 0;
    for (int value : samples.progress) moving += (value > 0 && value < 100);
    EXPECT_GE(moving, 4);
    EXPECT_EQ(samples.progress.back(), 100);
    EXPECT_EQ(sim->Snapshot().firmware, image);
    EXPECT_TRUE(dialog->Logic().Receiver().ReaderRunning());

    // Once the task has ended, closing works.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Refusals(), 4);
    EXPECT_FALSE(dialog->Logic().Port().IsOpen());
    EXPECT_FALSE(dialog->Logic().Receiver().ReaderRunning());
}

}  // namespace
}  // namespace wren

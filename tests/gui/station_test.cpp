// The station window against wren-sims linked in the ports folder: a tile appears for each,
// writes and shows done, and waits again once its receiver is unplugged; a failed receiver's
// cause is on its tile and in its log; closing and stopping are refused while a receiver is
// written; the service log is written and exported as CSV; the filter leaves a device alone and
// says so. Pictures: station-idle, station-mixed (8 receivers at mixed stages), station-failed
// and station-failed-log, station-complete.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "gui_support.h"
#include "session/station_text.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"
#include "window/station_tile.h"
#include "window/station_window.h"

namespace wren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream out("prom.bin", std::ios::binary);
        for (size_t i = 0; i < 4 * 8192; ++i) out.put(static_cast<char>(i * 7 + 3));
    }
    std::unique_ptr<sim::Simulator> Sim(int com,
                                        const std::function<void(sim::Options&)>& more = {}) {
        sim::Options o;
        o.baud = 115200;
        if (more) more(o);
        return test::StartLinkedSim(m_config.ConfigDir(), com, o);
    }
    // The window, shown, its log in the test's folder.
    std::unique_ptr<StationWindow> Open(int width = 1000, int height = 640) {
        auto window = std::make_unique<StationWindow>(TaskId::Firmware);
        window->SetLogPath(QString::fromStdString((m_config.Dir() / "service.log").string()));
        window->resize(width, height);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    void Start(StationWindow& window) {
        ASSERT_TRUE(window.StartStation()) << window.Note().toStdString();
        ASSERT_TRUE(test::WaitUntil([&] { return window.Watching(); }, kLimit));
    }
    // Waits until the tile of position shows phase; its index, or -1.
    int WaitForTile(StationWindow& window, const std::string& position, StationPhase phase) {
        int at = -1;
        test::WaitUntil(
            [&] {
                at = window.Board().TileOf(position);
                return at >= 0 && window.Board().Tiles()[at].state.phase == phase &&
                       window.Tile(at) != nullptr;
            },
            kLimit);
        window.RedrawNow();
        return at >= 0 && window.Board().Tiles()[at].state.phase == phase ? at : -1;
    }

    test::TempConfig m_config;
    test::WorkingDir m_work{m_config.Dir() / "work"};
    test::Watchdog m_watchdog{240s, "station window test"};
};

TEST_F(StationWindowTest, ATileFollowsItsReceiverAndTheLogIsWrittenAndExported) {
    test::BoxAnswerer boxes(QMessageBox::Ok);
    auto window = Open();
    window->ExpectedBox()->setValue(1);
    test::SaveShot(*window, "station-idle");
    EXPECT_NE(window->SourceText().indexOf("prom.bin, 32,768 bytes, SHA-256 "), -1)
        << window->SourceText().toStdString();
    Start(*window);
    // The firmware warning, asked once as the station starts.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.indexOf("will be erased"), -1);
    EXPECT_FALSE(window->TaskBox()->isEnabled());  // fixed while it runs

    auto sim = Sim(5, [](sim::Options& o) { o.flashDelayMs = 150; });
    const int writing = WaitForTile(*window, "COM5", StationPhase::Writing);
    ASSERT_EQ(writing, 0);
    EXPECT_EQ(window->Tile(0)->Title(), "COM5");
    EXPECT_TRUE(window->Tile(0)->BarShown());
    EXPECT_NE(window->Tile(0)->Detail().indexOf("32,768 bytes, "), -1)
        << window->Tile(0)->Detail().toStdString();

    ASSERT_EQ(WaitForTile(*window, "COM5", StationPhase::Done), 0);
    EXPECT_EQ(window->Tile(0)->State(), "done");
    EXPECT_FALSE(window->Tile(0)->BarShown());
    EXPECT_TRUE(window->Tile(0)->Flashing());
    EXPECT_EQ(window->Sounds(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return window->Board().Counts().done == 1; }, kLimit));
    window->RedrawNow();
    EXPECT_TRUE(window->CountsText().startsWith("batch complete: 1 done, 0 failed"))
        << window->CountsText().toStdString();
    test::SaveShot(*window, "station-complete");
    EXPECT_EQ(sim->Snapshot().firmwareCompleted, 1);

    // Unplugged: its tile waits for the next receiver at that position.
    sim->Stop();
    ASSERT_EQ(WaitForTile(*window, "COM5", StationPhase::Waiting), 0);
    EXPECT_EQ(window->Tile(0)->State(), "waiting for a receiver");
    EXPECT_EQ(window->Tile(0)->Detail(), "");

    ASSERT_TRUE(window->StopStation());
    ASSERT_TRUE(test::WaitUntil([&] { return !window->Running(); }, kLimit));
    EXPECT_TRUE(window->TaskBox()->isEnabled());

    // The log: one JSON line, as wren-cli --log writes it; its CSV through the window.
    const fs::path log = m_config.Dir() / "service.log";
    const std::string line = ReadAll(log);
    EXPECT_NE(line.find("\"port\":\"COM5\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"result\":\"done\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"image_size\":32768"), std::string::npos) << line;
    const fs::path csv = m_config.Dir() / "service.csv";
    QString error;
    ASSERT_TRUE(window->ExportCsv(QString::fromStdString(log.string()),
                                  QString::fromStdString(csv.string()), &error))
        << error.toStdString();
    const std::string table = ReadAll(csv);
    EXPECT_EQ(table.rfind("time,port,device,by_id,task,result,codes,status,image_size,", 0), 0u)
        << table;
    EXPECT_NE(table.find(",COM5,"), std::string::npos) << table;
    EXPECT_NE(table.find(",firmware,done,"), std::string::npos) << table;
    EXPECT_FALSE(window->ExportCsv(QStringLiteral("/nonexistent/service.log"),
                                   QString::fromStdString(csv.string()), &error));
    EXPECT_NE(error.indexOf("Choose the service log"), -1) << error.toStdString();
}

TEST_F(StationWindowTest, AFailedReceiversCauseIsOnItsTileAndInItsLog) {
    test::BoxAnswerer boxes(QMessageBox::Ok);
    auto window = Open();
    Start(*window);
    auto sim = Sim(6, [](sim::Options& o) {
        sim::LoaderFault refused;
        refused.stage = sim::LoaderStage::Download;
        refused.error = 3;
        o.faults.loader.push_back(refused);
    });
    const int at = WaitForTile(*window, "COM6", StationPhase::Failed);
    ASSERT_EQ(at, 0);
    const QString state = window->Tile(at)->State();
    EXPECT_TRUE(state.startsWith("failed: ")) << state.toStdString();
    EXPECT_GT(state.size(), 10);
    EXPECT_EQ(state.indexOf('\n'), -1);
    EXPECT_EQ(window->Sounds(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return window->Board().Counts().failed == 1; }, kLimit));
    window->RedrawNow();

    // Enter on the tile opens its log, which can be copied.
    window->Tile(at)->setFocus();
    QTest::keyClick(window->Tile(at), Qt::Key_Return);
    QPlainTextEdit* log = window->OpenLogView();
    ASSERT_NE(log, nullptr);
    const QString text = log->toPlainText();
    EXPECT_NE(text.indexOf("plugged in: COM6"), -1) << text.toStdString();
    EXPECT_NE(text.indexOf(state.mid(8)), -1) << text.toStdString();  // the cause
    EXPECT_EQ(text.count(state.mid(8)), 1) << text.toStdString();
    EXPECT_NE(text.indexOf("result: failed"), -1) << text.toStdString();
    test::SaveShot(*window, "station-failed");
    {
        // The window with the log over it, as a person sees them.
        QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage box = log->window()->grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(shot.width() - box.width() - 20, shot.height() - box.height() - 20, box);
        painter.end();
        EXPECT_TRUE(shot.save(QStringLiteral(WREN_GUI_OUTPUT_DIR "/station-failed-log.png")));
    }
    auto* copy = log->window()->findChild<QPushButton*>();
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    // Failed and still plugged in: not serviced again.
    QTest::qWait(500);
    EXPECT_EQ(window->Board().Counts().failed, 1);
}

TEST_F(StationWindowTest, ClosingAndStoppingAreRefusedWhileAReceiverIsWritten) {
    test::BoxAnswerer boxes(QMessageBox::Ok);
    auto window = Open();
    Start(*window);
    auto sim = Sim(7, [](sim::Options& o) { o.flashDelayMs = 700; });
    ASSERT_TRUE(test::WaitUntil([&] { return window->Engine()->AnyWriting(); }, kLimit));
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Note(), kStationWritingNote);
    EXPECT_FALSE(window->StopStation());
    EXPECT_EQ(window->Note(), kStationStopRefusedNote);
    EXPECT_EQ(window->Refusals(), 2);
    ASSERT_GE(WaitForTile(*window, "COM7", StationPhase::Done), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return !window->Engine()->AnyWriting(); }, kLimit));
    EXPECT_TRUE(window->close());
}

TEST_F(StationWindowTest, TheFilterLeavesOtherDevicesAloneAndIsRemembered) {
    test::BoxAnswerer boxes(QMessageBox::Ok);
    {
        auto window = Open();
        window->FilterField()->setText(QStringLiteral("COM8"));
        Q_EMIT window->FilterField()->editingFinished();
        window->FeedbackBox()->setChecked(false);
        Start(*window);
        auto other = Sim(9);
        auto mine = Sim(8);
        ASSERT_GE(WaitForTile(*window, "COM8", StationPhase::Done), 0);
        ASSERT_TRUE(test::WaitUntil([&] { return !window->LeftAloneText().isEmpty(); }, kLimit));
        EXPECT_NE(window->LeftAloneText().indexOf("COM9"), -1);
        EXPECT_EQ(window->Board().TileOf("COM9"), -1);
        EXPECT_EQ(other->Snapshot().firmwareCompleted, 0);
        EXPECT_EQ(window->Sounds(), 0);  // switched off
        EXPECT_FALSE(window->Tile(0)->Flashing());
    }
    StationWindow again(TaskId::Agps);
    EXPECT_EQ(again.FilterField()->text(), "COM8");
    EXPECT_FALSE(again.FeedbackBox()->isChecked());
    EXPECT_EQ(again.TaskBox()->currentText(), "AGPS");
    EXPECT_NE(again.SourceText().indexOf("ephemeris"), -1) << again.SourceText().toStdString();
    // A pattern the filter cannot take: said, nothing started.
    again.FilterField()->setText(QStringLiteral("bad\x01pattern"));
    EXPECT_FALSE(again.StartStation());
    EXPECT_TRUE(again.Note().startsWith("Only: ")) << again.Note().toStdString();
}

// Eight receivers at once, at mixed stages: tiles in a grid that reflows with the width, one
// failed, some done, some writing. 32 tiles fit a 1280x800 screen, scrolled at worst.
TEST_F(StationWindowTest, EightReceiversAtMixedStages) {
    test::BoxAnswerer boxes(QMessageBox::Ok);
    auto window = Open(1280, 800);
    window->ExpectedBox()->setValue(8);
    Start(*window);
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    const auto plug = [&](int i) {
        sims.push_back(Sim(11 + i, [i](sim::Options& o) {
            o.flashDelayMs = i < 3 ? 0 : 400 + 200 * i;
            if (i == 2) {
                sim::LoaderFault refused;
                refused.stage = sim::LoaderStage::Download;
                refused.error = 3;
                o.faults.loader.push_back(refused);
            }
        }));
    };
    for (int i = 0; i < 6; ++i) plug(i);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const StationCounts& c = window->Board().Counts();
            return window->TileCount() == 6 && c.done >= 2 && c.failed >= 1;
        },
        kLimit));
    // Two more, plugged in later: their rates are still being found.
    plug(6);
    plug(7);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            if (window->TileCount() != 8) return false;
            for (const StationTile& tile : window->Board().Tiles()) {
                if (tile.state.phase == StationPhase::FindingRate) return true;
            }
            return false;
        },
        kLimit));
    window->RedrawNow();
    std::set<StationPhase> phases;
    for (const StationTile& tile : window->Board().Tiles()) phases.insert(tile.state.phase);
    EXPECT_TRUE(phases.count(StationPhase::Done));
    EXPECT_TRUE(phases.count(StationPhase::Failed));
    EXPECT_TRUE(phases.count(StationPhase::Writing));
    EXPECT_TRUE(phases.count(StationPhase::FindingRate));
    EXPECT_EQ(window->Columns(), 5);
    // 32 tiles are 7 rows of 5: they fit below the header of a 1280x800 window.
    const auto* grid = window->findChild<QScrollArea*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_LE(grid->geometry().top() + 7 * (kTileHeight + 6) + 12, 800) << grid->geometry().top();
    test::SaveShot(*window, "station-mixed");
    // Narrower: fewer columns.
    window->resize(700, 800);
    QTest::qWait(50);
    EXPECT_EQ(window->Columns(), 2);
    for (auto& s : sims) s->Stop();
}

// The one-receiver window's menu leads to the station: the window ends, its port closed, and the
// program goes on with the station.
TEST(StationMenu, TheWindowsMenuEndsItForTheStation) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.StationChosen());
    QAction* station = nullptr;
    for (QAction* action : dialog.ContextMenu()->actions()) {
        if (action->text() == QString::fromUtf8(kStationMenuText)) station = action;
    }
    ASSERT_NE(station, nullptr);
    ASSERT_TRUE(station->isEnabled());
    station->trigger();
    EXPECT_TRUE(dialog.StationChosen());
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace wren

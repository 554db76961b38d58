// The AGPS, Status and ROM AGPS tasks through the dialog logic against wren-sim: their guards, the
// buttons during and after each task, the rate switching of the AGPS task, and the FTP error box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "aiding/aiding_fixture.h"
#include "app/dialog.h"
#include "app/window_model.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/buttons.h"

namespace wren {
namespace {

constexpr int kCom = 7;
using test::kConnectedButtons;
using test::VisibleButtons;

class AgpsTasksTest : public test::AidingTest {
protected:
    void SetUp() override {
        test::AidingTest::SetUp();
        model.SetMessageHandler([this](const std::string& text, MessageButtons) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(text);
            return MessageResult::Ok;
        });
        // What the window shows whenever the progress bar or the baud list changes.
        model.SetListener([this](WindowModel::Change change, int id) {
            std::lock_guard<std::mutex> g(lock);
            if (change == WindowModel::Change::Progress)
                buttonsDuring.push_back(VisibleButtons(model));
            if (change == WindowModel::Change::Selection && id == IDC_BAUD) {
                rates.push_back(model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD)));
            }
        });
        dlg = std::make_unique<CwrenDlg>(model);
        dlg->OnInitDialog();
    }
    void TearDown() override {
        dlg.reset();
        if (sim) sim->Stop();
        test::AidingTest::TearDown();
    }

    void ConnectToSim(int baud, sim::Options o = {}) {
        o.com = kCom;
        o.baud = baud;
        o.pace = false;
        sim = std::make_unique<sim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        model.SelectComboIndex(IDC_PORT, kCom - 1);
        dlg->SelectComboEntry(std::to_string(baud), IDC_BAUD);
        dlg->OnConnectClicked();
        ASSERT_TRUE(dlg->Port().IsOpen());
        std::lock_guard<std::mutex> g(lock);
        rates.clear();
    }
    int FramesWithId(uint8_t id) { return sim->Snapshot().FramesWithId(id); }

    WindowModel model;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<CwrenDlg> dlg;
    std::mutex lock;
    std::vector<std::string> messages;
    std::vector<std::vector<int>> buttonsDuring;
    std::vector<std::string> rates;
};

TEST_F(AgpsTasksTest, TaskButtonsAskForAConnectionFirst) {
    dlg->OnAgpsClicked();
    dlg->OnStatusClicked();
    dlg->OnRomAgpsClicked();
    EXPECT_FALSE(dlg->Busy());
    EXPECT_EQ(messages, std::vector<std::string>(3, kPleaseConnect));
}

TEST_F(AgpsTasksTest, AgpsTaskMovesTo115200AndBackAndSendsNothingWhenTheDownloadFails) {
    ASSERT_NO_FATAL_FAILURE(ConnectToSim(9600));
    // No FTP.ini and no system settings: no server to reach, so the download fails at once.
    ::testing::internal::CaptureStdout();
    dlg->OnAgpsClicked();
    dlg->WaitForTask();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(rates, (std::vector<std::string>{"115200", "9600"}));
    EXPECT_EQ(dlg->Port().BaudRate(), 9600);
    EXPECT_EQ(sim->Baud(), 9600);
    EXPECT_EQ(FramesWithId(0x05), 2);
    EXPECT_EQ(FramesWithId(0x35), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(out, "ERROR!  " + messages[0] + "\n");
    EXPECT_EQ(model.Text(IDC_STATUS), "Downloading Eph.dat Start...");
    ASSERT_FALSE(buttonsDuring.empty());
    EXPECT_TRUE(buttonsDuring[0].empty());
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_TRUE(dlg->Receiver().ReaderRunning());
}

TEST_F(AgpsTasksTest, RomAgpsHidesTheButtonsStatusLeavesThem) {
    sim::Options o;
    o.agpsHours = 256;
    o.agpsFlag = 2;
    ASSERT_NO_FATAL_FAILURE(ConnectToSim(115200, o));
    const sim::GpsPoint now = sim::GpsTimeAt(std::chrono::system_clock::now());
    sim::EphemerisFileSpec spec;
    spec.week = now.week;
    spec.referenceTime = now.seconds - now.seconds % 16;
    spec.sets = 3;
    const auto file = sim::MakeEphemerisFile(spec);
    std::ofstream("Eph.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    ::testing::internal::CaptureStdout();
    dlg->OnRomAgpsClicked();
    dlg->WaitForTask();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.Text(IDC_STATUS), "Set Ephemeris Successful...");
    EXPECT_EQ(model.Progress(), 100);
    EXPECT_EQ(sim->Snapshot().romSatellites.size(), 32u);
    ASSERT_FALSE(buttonsDuring.empty());
    for (const auto& shown : buttonsDuring) EXPECT_TRUE(shown.empty());
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);

    buttonsDuring.clear();
    dlg->OnStatusClicked();
    dlg->WaitForTask();
    EXPECT_EQ(model.Text(IDC_STATUS), "Aiding Days: 10 days 16 hours , APGS : disable");
    // The bar the last task left full starts over; the buttons stay as they were.
    EXPECT_EQ(buttonsDuring, std::vector<std::vector<int>>{kConnectedButtons});
    EXPECT_EQ(model.Progress(), 0);
    EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
    EXPECT_TRUE(rates.empty());
    EXPECT_TRUE(dlg->Receiver().ReaderRunning());
}

// A front end that reads nothing between tasks clears the flag: Connect opens the port without a
// reader, and every task leaves it that way, the status reply read all the same.
TEST_F(AgpsTasksTest, WithoutAWantedReaderNoneRunsAfterConnectOrAnyTask) {
    dlg->SetReaderWanted(false);
    ASSERT_NO_FATAL_FAILURE(ConnectToSim(115200));
    EXPECT_FALSE(dlg->Receiver().ReaderRunning());

    ::testing::internal::CaptureStdout();  // the FTP error's and the PC time's diagnostic lines
    for (auto click :
         {&CwrenDlg::OnStatusClicked, &CwrenDlg::OnAgpsClicked, &CwrenDlg::OnRomAgpsClicked}) {
        ((*dlg).*click)();
        dlg->WaitForTask();
        EXPECT_FALSE(dlg->Receiver().ReaderRunning());
        EXPECT_TRUE(dlg->Port().IsOpen());
        if (click == &CwrenDlg::OnStatusClicked) {
            EXPECT_TRUE(dlg->AgpsStatusShown());
        }
    }
    ::testing::internal::GetCapturedStdout();
    dlg->OnCloseClicked();
    EXPECT_FALSE(dlg->Port().IsOpen());
}

}  // namespace
}  // namespace wren

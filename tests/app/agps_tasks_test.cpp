// The AGPS, Status and ROM AGPS tasks through the dialog logic against wren-sim: their guards, the
// buttons during and after each task, the rate switching of the AGPS task, the FTP error box and
// the line a failed task ends on (against a real FTP server on loopback).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "aiding/aiding_fixture.h"
#include "app/agps_text.h"
#include "app/dialog.h"
#include "app/window_model.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/buttons.h"
#include "support/ftp_server.h"
#include "support/sim_launch.h"

namespace wren {
namespace {

constexpr int kCom = 7;
using test::kConnectedButtons;
using test::VisibleButtons;

// text with every {key} replaced by its value.
std::string Filled(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        const std::string mark = "{" + key + "}";
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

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
        sim = test::LaunchSim(kCom, baud, o);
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
    // The code's text stays for wren-cli; the window's line says that the download failed.
    EXPECT_EQ(model.Text(IDC_STATUS), "Downloading Eph.dat Start...");
    EXPECT_EQ(model.StatusLine(),
              "Downloading Eph.dat failed: no FTP server is set (no HOST in FTP.ini).");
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

// Every way the AGPS task fails ends on a line that says what failed and why: the window's note,
// while the status text, which wren-cli prints, stays the code's own. A failed connection shows
// the FTP client's text in a box, and below it the server FTP.ini names (or that none is set), the
// file that was read (or where wren looked) and what to check.
TEST_F(AgpsTasksTest, AFailedTaskEndsOnWhatFailedAndWhy) {
    const std::string account = "USER = velmora\nPASSWORD = s3cret-pw\n";
    const std::string check =
        " Check HOST, PORT, USER and PASSWORD in FTP.ini in the current directory (or HOST and "
        "PASSWORD in {sys}/FTP.ini), and that the server is reachable.";
    const struct Case {
        const char* name;
        const char* server;     // the server's fault; nullptr: no server
        std::string ini;        // FTP.ini here ({port}: the server's); empty: none
        std::string systemIni;  // FTP.ini in the system folder; empty: none
        bool served;            // the server has Eph.dat
        bool refuseHeader;      // the receiver answers the upload's header with "Error5"
        std::string status;     // the code's text, as wren-cli prints it
        std::string line;       // what the window's status line ends on
        std::string detail;     // below the client's text in the box; empty: no box
    } cases[] = {
        {"no FTP.ini anywhere", nullptr, "", "", false, false, "Downloading Eph.dat Start...",
         "Downloading Eph.dat failed: no FTP server is set (no HOST in FTP.ini).",
         "No FTP server is set: give HOST in FTP.ini in the current directory (or HOST and "
         "PASSWORD in {sys}/FTP.ini). wren found no FTP.ini: it looked in {work} and in {sys}."},
        {"a server that never answers", "silent",
         "[FTP]\nHOST = 127.0.0.1\nPORT = {port}\n" + account, "", false, false,
         "Downloading Eph.dat Start...",
         "Downloading Eph.dat failed: could not connect to the FTP server 127.0.0.1 port {port}: "
         "{client}.",
         "Could not connect to the FTP server 127.0.0.1 port {port} as user velmora. The settings "
         "were read from FTP.ini in {work}." +
             check},
        {"the system's server refuses the login", "tls-only", "[FTP]\nPORT = {port}\n",
         "[FTP]\nHOST = 127.0.0.1\nPASSWORD = s3cret-pw\n", false, false,
         "Downloading Eph.dat Start...",
         "Downloading Eph.dat failed: could not connect to the FTP server 127.0.0.1 port {port}: "
         "{client}; the server said \"530 Non-anonymous sessions must use encryption.\".",
         "Could not connect to the FTP server 127.0.0.1 port {port} as user velmora. The settings "
         "were read from FTP.ini in {work}, the defaults for HOST and PASSWORD from "
         "{sys}/FTP.ini." +
             check},
        {"no such file on the server", "none", "[FTP]\nHOST = 127.0.0.1\nPORT = {port}\n" + account,
         "", false, false, "FTP Server not available...",
         "FTP Server not available... the server refused ephemeris//Eph.dat: \"550 "
         "/ephemeris/Eph.dat is not retrievable.\".",
         ""},
        {"the receiver refuses the upload", "none",
         "[FTP]\nHOST = 127.0.0.1\nPORT = {port}\n" + account, "", true, true,
         "Set Ephemeris Fail...",
         "Set Ephemeris Fail... the receiver on {com} at 115200 baud refused the ephemeris header.",
         ""},
        {"success", "none", "[FTP]\nHOST = 127.0.0.1\nPORT = {port}\n" + account, "", true, false,
         "Set Ephemeris Successful...", "Set Ephemeris Successful...", ""},
    };
    std::filesystem::create_directories(SystemFolder());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.reset();
        if (sim) sim->Stop();
        std::unique_ptr<test::FtpServer> server;
        if (c.server) {
            server = std::make_unique<test::FtpServer>(Dir() / ("ftp" + std::to_string(++n)),
                                                       test::FtpServer::Options{.fault = c.server});
            ASSERT_NE(server->Port(), 0) << server->Errors();
            if (c.served) {
                server->Serve(
                    "Eph.dat",
                    sim::MakeEphemerisFile(sim::SpecStartingAt(std::chrono::system_clock::now())));
            }
        }
        const std::vector<std::pair<std::string, std::string>> values = {
            {"port", server ? std::to_string(server->Port()) : ""},
            {"work", std::filesystem::current_path().string()},
            {"sys", SystemFolder().string()}};
        std::filesystem::remove("FTP.ini");
        std::filesystem::remove(SystemFolder() / "FTP.ini");
        // Each as private as a file that holds the password should be: no warning box.
        if (!c.ini.empty()) WriteText("FTP.ini", Filled(c.ini, values));
        if (!c.systemIni.empty()) WriteText(SystemFolder() / "FTP.ini", c.systemIni);
        ::chmod("FTP.ini", 0600);
        ::chmod((SystemFolder() / "FTP.ini").c_str(), 0640);
        // The dialog reads FTP.ini as it is made.
        dlg = std::make_unique<CwrenDlg>(model);
        dlg->OnInitDialog();
        dlg->Receiver().SetFtpTimeouts({30000, 1, 180, 300});  // a greeting awaited 1 s
        sim::Options o;
        if (c.refuseHeader) o.faults.ephemeris = {{.stage = sim::LoaderStage::BinSize, .error = 5}};
        ASSERT_NO_FATAL_FAILURE(ConnectToSim(115200, o));
        const size_t boxesBefore = model.Messages().size();

        ::testing::internal::CaptureStdout();  // the FTP error's diagnostic line
        dlg->OnAgpsClicked();
        dlg->WaitForTask();
        ::testing::internal::GetCapturedStdout();

        const std::vector<std::string> boxes = model.Messages();
        const std::vector<std::string> details = model.MessageDetails();
        ASSERT_EQ(boxes.size() - boxesBefore, c.detail.empty() ? 0u : 1u);
        std::string client;
        if (!c.detail.empty()) {
            client = boxes.back().substr(0, boxes.back().find(" (the server said: "));
            EXPECT_FALSE(client.empty());
            EXPECT_EQ(details.back(), Filled(c.detail, values));
        }
        auto all = values;
        all.push_back({"client", client});
        all.push_back({"com", dlg->ConnectedPortName()});
        EXPECT_EQ(model.Text(IDC_STATUS), c.status);
        EXPECT_EQ(model.StatusLine(), Filled(c.line, all));
        EXPECT_EQ(VisibleButtons(model), kConnectedButtons);
        EXPECT_EQ(sim->Snapshot().ephemerisCompleted, c.line == c.status ? 1 : 0);
    }
}

// A refusal under TLS = yes is named in the FTP error box; a password that others can read is
// warned of in a box of its own, once per download, until the file is private.
TEST_F(AgpsTasksTest, TheWindowNamesATlsRefusalAndWarnsOfAReadablePasswordOncePerDownload) {
    test::FtpServer server(Dir() / "ftp", {});  // plain FTP only
    ASSERT_NE(server.Port(), 0) << server.Errors();
    const std::string port = std::to_string(server.Port());
    WriteText("FTP.ini",
              "[FTP]\nHOST = 127.0.0.1\nPORT = " + port + "\nPASSWORD = s3cret-pw\nTLS = yes\n");
    ASSERT_EQ(::chmod("FTP.ini", 0644), 0);
    ASSERT_NO_FATAL_FAILURE(ConnectToSim(115200));
    const std::string ini = (Work() / "FTP.ini").string();
    const std::string refused = "Could not connect to the FTP server 127.0.0.1 port " + port +
                                " over TLS: the server does not offer TLS";
    for (const bool readable : {true, true, false}) {
        SCOPED_TRACE(readable ? "readable by all" : "private");
        if (!readable) {
            ASSERT_EQ(::chmod("FTP.ini", 0600), 0);
        }
        const size_t before = model.Messages().size();

        ::testing::internal::CaptureStdout();
        dlg->OnAgpsClicked();
        dlg->WaitForTask();
        ::testing::internal::GetCapturedStdout();

        std::vector<std::string> boxes = model.Messages();
        std::vector<std::string> details = model.MessageDetails();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(before));
        details.erase(details.begin(), details.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(boxes.size(), readable ? 2u : 1u);
        if (readable) {
            EXPECT_EQ(boxes.front(), "Warning: " + ini +
                                         " holds the FTP password and other users can read it; "
                                         "run chmod 600 " +
                                         ini + ".");
        }
        EXPECT_EQ(details.back().rfind(refused, 0), 0u) << details.back();
        EXPECT_NE(model.StatusLine().find("over TLS: the server does not offer TLS"),
                  std::string::npos)
            << model.StatusLine();
        for (const std::string& text : {boxes.back(), details.back(), model.StatusLine()}) {
            EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(server.Retrieved().empty());
}

// The receiver goes away during the upload: every line the window shows says it is gone, none
// that the receiver refused, and the window ends in the gone state.
TEST_F(AgpsTasksTest, AReceiverGoneDuringTheUploadIsToldAsGone) {
    test::FtpServer server(Dir() / "ftp", {});
    ASSERT_NE(server.Port(), 0) << server.Errors();
    server.Serve("Eph.dat",
                 sim::MakeEphemerisFile(sim::SpecStartingAt(std::chrono::system_clock::now())));
    server.WriteIni("FTP.ini");
    dlg = std::make_unique<CwrenDlg>(model);  // reads FTP.ini as it is made
    dlg->OnInitDialog();
    sim::Options o;
    o.faults.points = {
        {.kind = sim::FaultKind::Vanish, .stage = sim::FaultStage::EphBlock, .k = 1}};
    ASSERT_NO_FATAL_FAILURE(ConnectToSim(115200, o));
    std::vector<std::string> lines;
    model.SetListener([&](WindowModel::Change change, int) {
        if (change != WindowModel::Change::Note && change != WindowModel::Change::Text) return;
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(model.StatusLine());
    });

    dlg->OnAgpsClicked();
    dlg->WaitForTask();
    model.SetListener({});

    const std::string gone = dlg->ConnectedPortName() +
                             " is gone: the receiver was unplugged or switched off during block 1 "
                             "of the ephemeris.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Set Ephemeris Fail... " + gone), lines.end());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    EXPECT_EQ(model.StatusLine().rfind(DeviceGoneText(dlg->ConnectedPortName()), 0), 0u)
        << model.StatusLine();
    EXPECT_TRUE(model.IsVisible(IDC_CONNECT));
}

// Which FTP.ini the settings came from, for every way the two files can be found.
TEST_F(AgpsTasksTest, TheSettingsSayWhichFtpIniWasRead) {
    enum Kind { None, File, Folder };
    const struct {
        Kind here, system;
        std::string expected;
    } cases[] = {
        {None, None, "wren found no FTP.ini: it looked in {work} and in {sys}."},
        {File, None, "The settings were read from FTP.ini in {work}."},
        {File, File,
         "The settings were read from FTP.ini in {work}, the defaults for HOST and PASSWORD from "
         "{sys}/FTP.ini."},
        {None, File, "There is no FTP.ini in {work}; HOST and PASSWORD came from {sys}/FTP.ini."},
        {Folder, None,
         "FTP.ini in {work} is not a regular file (a folder, device or pipe), so it was not read, "
         "and no {sys}/FTP.ini."},
        {None, Folder,
         "There is no FTP.ini in {work}; {sys}/FTP.ini is not a regular file (a folder, device or "
         "pipe)."},
    };
    const std::vector<std::pair<std::string, std::string>> values = {
        {"work", std::filesystem::current_path().string()}, {"sys", SystemFolder().string()}};
    std::filesystem::create_directories(SystemFolder());
    for (const auto& c : cases) {
        const auto place = [](const std::filesystem::path& path, Kind kind) {
            std::filesystem::remove_all(path);
            if (kind == File) WriteText(path, "[FTP]\nUSER = someone\n");
            if (kind == Folder) std::filesystem::create_directory(path);
        };
        place("FTP.ini", c.here);
        place(SystemFolder() / "FTP.ini", c.system);
        const CReceiver receiver;
        EXPECT_EQ(FtpSettingsSource(receiver), Filled(c.expected, values));
    }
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

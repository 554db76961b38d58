// The window as the user's locale makes it (WREN_TEST_LANG sets LANG before the QApplication, with
// LANGUAGE and LC_ALL unset, as a person's session has them): its words and Qt's own in that
// language, and the numbers made below the window still written with '.', as the service log and
// --json need them.
#include <gtest/gtest.h>

#include <QLocale>
#include <QMessageBox>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "gui_support.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"
#include "window/station_tile.h"
#include "window/station_window.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

std::string Lang() {
    const char* lang = std::getenv("LANG");
    return lang ? lang : "";
}

TEST(UsersLanguage, TheWindowAndQtsOwnButtonsSpeakIt) {
    struct Expected {
        const char* lang;
        const char* connect;
        const char* cancel;
        const char* elapsed;  // 75.4 s on a tile
    } const kExpected[] = {
        {"de_DE.UTF-8", "Verbinden", "Abbrechen", "1:15"},
        {"zh_CN.UTF-8", "连接", "取消", "1:15"},
        {"C.UTF-8", "Connect", "Cancel", "1:15"},
    };
    const Expected* expected = nullptr;
    for (const Expected& e : kExpected) {
        if (Lang() == e.lang) expected = &e;
    }
    ASSERT_NE(expected, nullptr) << "LANG=" << Lang();
    test::TempConfig config;
    DialogWindow dialog;
    EXPECT_EQ(test::Button(dialog, IDC_CONNECT)->text(), QString::fromUtf8(expected->connect));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("wren"), QStringLiteral("-"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(box.button(QMessageBox::Cancel)
                    ->text()
                    .remove(QLatin1Char('&'))
                    .contains(QString::fromUtf8(expected->cancel)))
        << box.button(QMessageBox::Cancel)->text().toStdString();
    EXPECT_EQ(ElapsedText(75.4), QString::fromUtf8(expected->elapsed));
}

// A receiver serviced by the station under a German locale: the tile's log line and the service
// log, both made below the window with the C library's number formatting, keep '.' while the
// window's own numbers follow the locale.
TEST(UsersLanguage, NumbersMadeBelowTheWindowKeepThePoint) {
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    if (Lang() == "de_DE.UTF-8") {
        // The locale did reach the process: messages and Qt's numbers are German.
        EXPECT_EQ(std::string(std::setlocale(LC_MESSAGES, nullptr)), "de_DE.UTF-8");
        EXPECT_EQ(QLocale().toString(13.4, 'f', 1), QStringLiteral("13,4"));
    }
    test::TempConfig config;
    test::WorkingDir work(config.Dir() / "work");
    {
        std::ofstream out("prom.bin", std::ios::binary);
        for (size_t i = 0; i < 2 * 8192; ++i) out.put(static_cast<char>(i * 7 + 3));
    }
    test::ModalAnswerer<QMessageBox> boxes(
        [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
    StationWindow window(TaskId::Firmware);
    const std::filesystem::path log = config.Dir() / "service.log";
    window.SetLogPath(QString::fromStdString(log.string()));
    window.show();
    ASSERT_TRUE(window.StartStation()) << window.Note().toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return window.Watching(); }, 60s));
    sim::Options o;
    o.baud = 115200;
    auto sim = test::StartLinkedSim(config.ConfigDir(), 5, o);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            window.RedrawNow();
            return window.Board().Counts().done == 1;
        },
        120s));
    const std::string tileLog = window.Board().Tiles().at(0).LogText();
    EXPECT_TRUE(std::regex_search(tileLog, std::regex(R"(\(\d+\.\d s\))"))) << tileLog;
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << line;
    EXPECT_TRUE(json.at("seconds").is_number()) << line;
    sim->Stop();
    ASSERT_TRUE(test::WaitUntil([&] { return window.StopStation(); }, 60s));
    ASSERT_TRUE(test::WaitUntil([&] { return !window.Running(); }, 60s));
}

}  // namespace
}  // namespace wren

// Pictures of the window idle, connected with the receiver's sentences, and in the middle of a
// firmware update, written to the build folder (wren-idle.png, wren-connected.png,
// wren-updating.png) and checked by their pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <set>

#include "gui_support.h"
#include "sim/simulator.h"
#include "support/temp_config.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

// The colours inside a control's area of the picture, a few pixels in from its edges.
std::set<QRgb> Colours(const QImage& image, const QWidget* control, int inset = 3) {
    std::set<QRgb> colours;
    const QRect area = control->geometry().adjusted(inset, inset, -inset, -inset);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
    }
    return colours;
}

// How many pixels of the area are darker than text is against its background.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    }
    return dark;
}

// The progress bar's chunk: a pixel near its left end differs from one near its right end.
bool ChunkShown(const QImage& image, const QWidget* bar) {
    const QRect r = bar->geometry();
    const int y = r.center().y();
    return image.pixel(r.left() + r.width() / 20, y) != image.pixel(r.right() - r.width() / 20, y);
}

QRect ButtonRow(const DialogWindow& dialog) {
    return dialog.Control(IDC_CONNECT)->geometry().united(dialog.Control(IDC_FIRMWARE)->geometry());
}

TEST(Screenshots, IdleConnectedAndMidUpdate) {
    test::TempConfig config;
    test::WorkingDir cwd(config.Dir() / "work");
    std::vector<char> image(8 * 8192, 'x');
    std::ofstream("prom.bin", std::ios::binary).write(image.data(), image.size());
    sim::Options o;
    o.com = 7;
    o.baud = 115200;
    o.pace = false;
    o.flashDelayMs = 150;
    o.configDir = config.Dir();
    sim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;

    test::BoxAnswerer boxes(QMessageBox::Ok);
    DialogWindow dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(100);  // laid out as a person would see it
    const QWidget* status = dialog.Control(IDC_STATUS);
    const QWidget* list = dialog.List()->viewport();
    const QWidget* bar = dialog.Control(IDC_PROGRESS);
    const QRect listArea = list->geometry().translated(dialog.List()->geometry().topLeft());

    // Idle: the buttons, an empty status line, an empty list, no progress.
    {
        const QImage idle = test::SaveShot(dialog, "wren-idle");
        EXPECT_EQ(Colours(idle, status).size(), 1u);
        EXPECT_EQ(DarkPixels(idle, listArea), 0);
        EXPECT_GT(DarkPixels(idle, dialog.Control(IDC_CONNECT)->geometry()), 20);
        EXPECT_GT(DarkPixels(idle, dialog.Control(IDC_FIRMWARE)->geometry()), 20);
        EXPECT_FALSE(ChunkShown(idle, bar));
    }

    // Connected: the list holds the receiver's sentences.
    test::Choose(dialog, IDC_PORT, "COM7");
    test::Choose(dialog, IDC_BAUD, "115200");
    test::Click(dialog, IDC_CONNECT);
    ASSERT_TRUE(test::WaitUntil([&] { return test::ListRows(dialog) >= 8; }, 10s));
    QTest::qWait(2 * kRepaintIntervalMs);
    {
        const QImage connected = test::SaveShot(dialog, "wren-connected");
        // Several rows of text, top to bottom.
        int rowsWithText = 0;
        const int rowHeight =
            dialog.List()->visualRect(dialog.List()->model()->index(0, 0)).height();
        for (int y = listArea.top(); y + rowHeight <= listArea.bottom(); y += rowHeight) {
            rowsWithText +=
                DarkPixels(connected, QRect(listArea.left(), y, listArea.width(), rowHeight)) > 10;
        }
        EXPECT_GE(rowsWithText, 4);
        EXPECT_GT(DarkPixels(connected, dialog.Control(IDC_CLOSE)->geometry()), 20);
        EXPECT_EQ(Colours(connected, status).size(), 1u);
    }

    // Mid-update: no buttons, a status text, a bar part-way along.
    test::Click(dialog, IDC_FIRMWARE);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const int value = test::ProgressValue(dialog);
            return test::StatusText(dialog) == "Start Download Firmware..." && value >= 20 &&
                   value <= 80;
        },
        60s));
    {
        const QImage updating = test::SaveShot(dialog, "wren-updating");
        EXPECT_GT(DarkPixels(updating, status->geometry()), 20);
        EXPECT_TRUE(ChunkShown(updating, bar));
        // Where the buttons were is bare window.
        EXPECT_EQ(DarkPixels(updating, ButtonRow(dialog)), 0);
        EXPECT_EQ(Colours(updating, dialog.Control(IDC_CONNECT), 0).size(), 1u);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Logic().Busy(); }, 60s));
    EXPECT_EQ(test::StatusText(dialog), "Download Firmware Successful...");
}

}  // namespace
}  // namespace wren

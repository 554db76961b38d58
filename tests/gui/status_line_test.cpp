// The status line reads whole: the texts the window shows fit its two lines, and one longer still
// ends in an ellipsis with the whole text as its tooltip. ctest runs this at the default scale and
// again at QT_SCALE_FACTOR=1.5; both write a picture of a long status text.
#include "window/status_line.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStringList>
#include <QToolTip>

#include "app/dialog.h"
#include "gui_support.h"
#include "receiver/status_codes.h"
#include "scan/port_scan.h"
#include "support/temp_config.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

TEST(StatusLine, FitTextBreaksBetweenWordsAndCutsOnlyTheLastLine) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QString(40, QLatin1Char('x')));
    const QString word = QStringLiteral("receiver ");
    const struct {
        const char* legend;
        QString text;
        int lines;  // laid out
        bool elided;
    } cases[] = {
        {"one short line", QStringLiteral("Target Timeout..."), 1, false},
        {"two lines", word.repeated(7).trimmed(), 2, false},
        {"more than two lines", word.repeated(20).trimmed(), 2, true},
        {"one word longer than a line", QString(120, QLatin1Char('y')), 2, true},
        {"nothing", QString(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        bool elided = true;
        const QString fitted = FitText(c.text, font, width, 2, &elided);
        EXPECT_EQ(elided, c.elided);
        const QStringList lines = fitted.isEmpty() ? QStringList() : fitted.split('\n');
        EXPECT_EQ(lines.size(), c.lines);
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width);
        if (!c.elided) {
            EXPECT_EQ(lines.join(' '), c.text);  // every word, in order
        } else {
            EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        }
    }
}

TEST(StatusLine, TheWindowsLongTextsAreReadWhole) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    auto* line = static_cast<StatusLine*>(dialog.Control(IDC_STATUS));
    ASSERT_EQ(line->LineCapacity(), 2);

    // What a person meets: they fit whole, two lines at most.
    const std::vector<std::string> whole = {
        DeviceGoneText("COM7 (/dev/ttyUSB0)") + ". Plug it in again and connect again.",
        "COM7 (/dev/ttyUSB0) is gone; the firmware update did not complete. Plug it in, connect "
        "and press Firmware D/L again.",
        "Start Download Firmware SREC... waiting for the receiver to answer (at most 20 s)",
        "No receiver answered on 12 ports at any baud rate. Check that it is switched on and "
        "plugged in, then try Auto again.",
        PortRateText(kFoundStatus, 12, 115200) + ". Connect to FTP Server Successful...",
        AidingDaysText(std::vector<unsigned char>{0xA0, 0xA1, 0, 4, 0xB2, 0xFF, 0xFF, 1}.data()),
        "Downloading pre-Loader Successful...",
    };
    for (const std::string& text : whole) {
        SCOPED_TRACE(text);
        dialog.Model().SetControlText(IDC_STATUS, text);
        dialog.SyncNow();
        EXPECT_EQ(test::StatusText(dialog).toStdString(), text);
        EXPECT_FALSE(line->Elided());
        EXPECT_TRUE(line->toolTip().isEmpty());
        EXPECT_EQ(line->text().split('\n').join(' ').toStdString(), text);
    }

    // A device path or folder of any length can make a text longer than the line, even with
    // the lines the status line takes from the list: its end is cut, and the tooltip holds it all.
    const std::string longest =
        DeviceGoneText(
            "COM33 (/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4.2.3:1.0-port0 -> "
            "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D_"
            "with_a_serial_number_of_many_digits_0123456789abcdef0123456789"
            "_0123456789abcdef0123456789_0123456789abcdef0123456789_0123456789abcdef"
            "-if00-port0)") +
        ". Plug it in again and connect again.";
    dialog.Model().SetStatusNote(longest);
    dialog.SyncNow();
    EXPECT_TRUE(line->Elided());
    EXPECT_EQ(line->toolTip().toStdString(), longest);
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(line->text().count('\n'), kStatusMaxLines - 1);
    // The pictures: the cut line, and its tooltip as hovering shows it.
    test::SaveShot(dialog, "wren-long-status-cut");
    QToolTip::showText(line->mapToGlobal(line->rect().center()), line->toolTip(), line);
    QWidget* tip = nullptr;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
            }
            return tip != nullptr;
        },
        5s));
    test::SaveShot(*tip, "wren-long-status-tooltip");
    QToolTip::hideText();

    // The picture: a gone receiver, in two whole lines.
    dialog.Model().SetStatusNote(whole[1]);
    dialog.SyncNow();
    test::SaveShot(dialog, "wren-long-status");
}

}  // namespace
}  // namespace wren

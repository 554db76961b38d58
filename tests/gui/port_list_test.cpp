// The port combo as devices come and go: two receivers linked by wren-sim and a USB receiver of a
// fake device tree (umockdev) are marked with what they are, the entries keep their "COMn" text,
// and plugging or unplugging one shows without a restart. The dropped-down list shows every line
// whole and is written to the build folder as wren-port-combo.png.
#include "window/port_list.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <memory>

#include "gui_support.h"
#include "sim/simulator.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"
#include "support/udev_testbed.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

// Far above the moment a change takes to show; a list that misses one fails after it.
constexpr auto kShowLimit = 5s;

QString Beside(QComboBox* combo, int com) {
    return combo->itemData(com - 1, kPortDeviceRole).toString();
}

std::unique_ptr<sim::Simulator> StartSim(const test::TempConfig& config, int com) {
    return test::StartLinkedSim(config.Dir(), com);
}

TEST(PortCombo, MarksTheNumbersWithADeviceAndFollowsPlugging) {
    test::TempConfig config;
    test::UdevTestbed bed;
    ASSERT_TRUE(bed.Ready());
    bed.Plug(test::kGpsReceiver);
    auto seven = StartSim(config, 7);
    auto eight = StartSim(config, 8);

    DialogWindow dialog;
    dialog.show();
    auto* combo = static_cast<QComboBox*>(dialog.Control(IDC_PORT));

    ASSERT_EQ(combo->count(), 100);
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(combo->itemText(i), QStringLiteral("COM%1").arg(i + 1));
    }
    EXPECT_EQ(Beside(combo, 3), QStringLiteral("GPS Logger \u00b7 /dev/ttyACM0"));
    EXPECT_EQ(Beside(combo, 7),
              QStringLiteral("pty_slave \u00b7 ") + QString::fromStdString(seven->SlavePath()));
    EXPECT_EQ(Beside(combo, 65), QStringLiteral("GPS Logger \u00b7 /dev/ttyACM0 (= COM3)"));
    EXPECT_EQ(Beside(combo, 9), QString());
    EXPECT_TRUE(combo->itemData(2, Qt::ToolTipRole).toString().contains("VL0001"));
    EXPECT_FALSE(combo->itemIcon(2).isNull());

    // Plugged in while the window is open.
    auto nine = StartSim(config, 9);
    EXPECT_TRUE(test::WaitUntil([&] { return !Beside(combo, 9).isEmpty(); }, kShowLimit))
        << "COM9 not marked";
    bed.Plug(test::kUsbSerialAdapter);
    EXPECT_TRUE(
        test::WaitUntil([&] { return Beside(combo, 4).contains("/dev/ttyUSB0"); }, kShowLimit))
        << "the adapter not shown at COM4";

    combo->showPopup();
    QAbstractItemView* view = combo->view();
    view->scrollToTop();
    QTest::qWait(100);
    // Every line whole ("pty_slave", not "pty_s..."): the list is as wide as its longest line
    // beside its scroll bar.
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    EXPECT_GE(view->viewport()->width(), view->sizeHintForColumn(0));
    const QString path = QStringLiteral(WREN_GUI_OUTPUT_DIR "/wren-port-combo.png");
    EXPECT_TRUE(view->window()->grab().save(path, "PNG")) << path.toStdString();
    combo->hidePopup();

    // Gone again.
    nine->Stop();
    EXPECT_TRUE(test::WaitUntil([&] { return Beside(combo, 9).isEmpty(); }, kShowLimit))
        << "COM9 still marked";
    bed.Unplug(test::kGpsReceiver);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return Beside(combo, 3) == QStringLiteral("(not plugged in)"); }, kShowLimit))
        << Beside(combo, 3).toStdString();
}

}  // namespace
}  // namespace wren

// The window as it starts: title, buttons, the saved entries in the combo boxes, the template's
// layout in dialog units, the message list, the icon, the About box and the context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <optional>

#include "app/dialog_template.h"
#include "app/qt/about_box.h"
#include "app/qt/dialog_units.h"
#include "gui_support.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/saved_entries.h"
#include "support/temp_config.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

using test::StoreEntries;

TEST(WindowStart, TitleButtonsAndTheSavedEntries) {
    const struct {
        const char* legend;
        std::optional<int> comport, baudrate;
        const char *port, *baud;  // what the closed combo boxes show
    } cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, "COM1", "4800"},
        {"COM7 at 57600", 6, 4, "COM7", "57600"},
        {"a port past COM100 leaves none selected", 100, 5, "", "115200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        test::TempConfig config;
        if (c.comport) StoreEntries(*c.comport, *c.baudrate);
        DialogWindow dialog;
        dialog.show();

        EXPECT_EQ(dialog.windowTitle(), "Firmware Update 1.11 ");
        EXPECT_EQ(test::ShownButtons(dialog), test::kIdleButtons);
        EXPECT_EQ(test::ComboText(dialog, IDC_PORT), c.port);
        EXPECT_EQ(test::ComboText(dialog, IDC_BAUD), c.baud);
        EXPECT_TRUE(dialog.Control(IDC_PORT)->isEnabled());
        EXPECT_TRUE(dialog.Control(IDC_BAUD)->isEnabled());
        EXPECT_EQ(test::StatusText(dialog), "");
        EXPECT_EQ(test::ProgressValue(dialog), 0);
        EXPECT_EQ(test::ListRows(dialog), 0);
    }
}

TEST(WindowStart, ControlsSitAtTheirTemplatePlacesInDialogUnits) {
    test::TempConfig config;
    DialogWindow dialog;
    const DialogUnits units = DialogUnits::For(dialog.font());
    ASSERT_GT(units.charWidth, 0);
    EXPECT_EQ(dialog.size(), QSize(units.X(kDialogWidth), units.Y(kDialogHeight)));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // a fixed frame
    for (const ControlTemplate& c : DialogControls()) {
        if (c.id == 0) continue;
        SCOPED_TRACE(c.id);
        const QRect place = units.Rect(c.x, c.y, c.width, c.height);
        const QRect actual = dialog.Control(c.id)->geometry();
        EXPECT_EQ(actual.topLeft(), place.topLeft());
        EXPECT_EQ(actual.width(), place.width());
        // A closed combo box is one line high; its template height counts the dropped list.
        if (c.kind != ControlKind::Combo) {
            EXPECT_EQ(actual.height(), place.height());
        }
        EXPECT_EQ(dialog.Control(c.id)->isHidden(), !c.visible || c.id == IDC_CLOSE);
    }
    EXPECT_EQ(dialog.Control(IDC_CONNECT)->geometry(), dialog.Control(IDC_CLOSE)->geometry());

    // With a larger font the whole window grows with it.
    QFont large = dialog.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    const DialogUnits big = DialogUnits::For(large);
    EXPECT_NEAR(double(big.X(kDialogWidth)) / units.X(kDialogWidth),
                double(big.charWidth) / units.charWidth, 0.02);
    EXPECT_GT(big.X(kDialogWidth), units.X(kDialogWidth) * 3 / 2);
}

TEST(WindowStart, MessageListHasOneColumnOf450PixelsWithoutHeader) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    for (int i = 0; i < 3; ++i) {
        std::string line = "$GPGGA,line " + std::to_string(i) + "\r\n";
        dialog.Logic().OnPostMsg(reinterpret_cast<unsigned char*>(line.data()));
    }
    dialog.SyncNow();
    ASSERT_EQ(test::ListRows(dialog), 3);
    EXPECT_EQ(test::ListRow(dialog, 1), "$GPGGA,line 1");
    // One column, no header row, rows of one height.
    EXPECT_EQ(dialog.List()->model()->columnCount(), 1);
    EXPECT_TRUE(dialog.List()->horizontalHeader()->isHidden());
    EXPECT_TRUE(dialog.List()->verticalHeader()->isHidden());
    EXPECT_EQ(dialog.List()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(dialog.List()->rowHeight(0), dialog.List()->rowHeight(2));
    EXPECT_EQ(dialog.List()->visualRect(dialog.List()->model()->index(0, 0)).width(), 450);
    // The list is narrower than its column, so it scrolls sideways.
    EXPECT_LT(dialog.List()->viewport()->width(), 450);
    EXPECT_GT(dialog.List()->horizontalScrollBar()->maximum(), 0);
}

TEST(WindowStart, EachNewLineScrollsTheList30PixelsWhereverTheUserLeftIt) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    QScrollBar* bar = dialog.List()->verticalScrollBar();
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i) {
            std::string line = "$GPRMC,line " + std::to_string(i) + "\r\n";
            dialog.Logic().OnPostMsg(reinterpret_cast<unsigned char*>(line.data()));
        }
        dialog.SyncNow();
    };
    post(40);
    ASSERT_GT(bar->maximum(), 60);
    // Lines are shorter than 30 px, so the newest line is always in view.
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);  // the user looks at the first lines
    post(1);
    EXPECT_EQ(bar->value(), 30);
    post(1);
    EXPECT_EQ(bar->value(), 60);

    // Many lines at once arrive as one repaint and still scroll 30 px each.
    bar->setValue(0);
    for (int i = 0; i < 3; ++i) {
        std::string line = "$GPGGA,burst\r\n";
        dialog.Logic().OnPostMsg(reinterpret_cast<unsigned char*>(line.data()));
    }
    EXPECT_TRUE(test::WaitUntil([&] { return test::ListRows(dialog) == 45; }, 5s));
    EXPECT_EQ(bar->value(), 90);
}

TEST(WindowStart, IconOnTheWindowAtEverySize) {
    test::TempConfig config;
    DialogWindow dialog;
    const QIcon icon = dialog.windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size));
    }
    // Our own drawing, not an empty square: the corner is clear, the middle is not.
    const QImage image = icon.pixmap(64, 64).toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(32, 32)), 255);
}

// The About box opened by whatever asks for it: its caption, icon, version line and OK button.
void ExpectAboutBox(const std::function<void()>& open) {
    int seen = 0;
    test::ModalAnswerer<CAboutDlg> answerer([&](CAboutDlg* about) {
        ++seen;
        EXPECT_EQ(about->windowTitle(), "About wren");
        bool version = false, icon = false;
        for (QLabel* label : about->findChildren<QLabel*>()) {
            version |= label->text() == "wren Version 1.0";
            icon |= !label->pixmap().isNull();
        }
        EXPECT_TRUE(version);
        EXPECT_TRUE(icon);
        // For a person to look at, beside the window's pictures.
        about->grab().save(QStringLiteral(WREN_GUI_OUTPUT_DIR "/wren-about.png"), "PNG");
        auto* buttons = about->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_EQ(buttons->buttons().size(), 1);
        EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    open();
    EXPECT_TRUE(test::WaitUntil([&] { return seen == 1; }, 5s));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(WindowStart, AboutBoxFromF1AndFromTheContextMenu) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();

    ExpectAboutBox([&] { QTest::keyClick(&dialog, Qt::Key_F1); });

    // Right click anywhere: over the message list, the click reaches the dialog's menu.
    QWidget* viewport = dialog.List()->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10),
                            viewport->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(viewport, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    // The hidden tasks that exist, then About.
    EXPECT_EQ(texts, (QStringList{"A&uto", "A&GPS", "&Status", "&ROM AGPS", "&About wren..."}));
    ExpectAboutBox([&] { menu->actions().last()->trigger(); });
    menu->close();

    // Each task entry calls its button's handler, guard included: not connected, nothing starts.
    // Auto has no guard: it searches (here only the test's empty ports folder) and ends idle.
    {
        test::BoxAnswerer boxes;
        for (QAction* action : dialog.ContextMenu()->actions()) {
            if (!action->data().isValid()) continue;
            SCOPED_TRACE(action->text().toStdString());
            if (action->data().toInt() == IDC_AUTO) {
                dialog.Logic().SetAutoScope(PortScope::LinkedOnly);
                const size_t before = boxes.Boxes().size();
                action->trigger();
                dialog.Logic().WaitForTask();
                EXPECT_TRUE(dialog.Logic().Scan().Table().empty());
                EXPECT_EQ(boxes.Boxes().size(), before);
                continue;
            }
            const size_t before = boxes.Boxes().size();
            action->trigger();
            ASSERT_TRUE(test::WaitUntil([&] { return boxes.Boxes().size() == before + 1; }, 5s));
            EXPECT_EQ(boxes.Boxes().back().text, kPleaseConnect);
            EXPECT_FALSE(dialog.Logic().Busy());
        }
    }

    // The Menu key opens the same menu.
    dialog.List()->setFocus();
    QTest::keyClick(dialog.List(), Qt::Key_Menu);
    EXPECT_EQ(QApplication::activePopupWidget(), dialog.ContextMenu());
    dialog.ContextMenu()->close();
}

TEST(WindowStart, EscapeAndEnterEndTheDialog) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        test::TempConfig config;
        test::BoxAnswerer boxes;  // Connect pressed by mistake would fail with a box
        DialogWindow dialog;
        dialog.show();
        // The key goes to a button: Enter must end the dialog, not press it.
        QTest::keyClick(test::Button(dialog, IDC_CONNECT), key);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(dialog.Refusals(), 0);
        EXPECT_FALSE(dialog.Logic().Port().IsOpen());
    }
}

}  // namespace
}  // namespace wren

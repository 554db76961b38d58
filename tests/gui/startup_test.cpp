// The window as it starts and as a person handles it: title, buttons, the saved entries in the
// combo boxes, the template's layout in dialog units, the message list and its scrolling, the
// drop-down lists, the icon, the About box, the context menu, and the keys and clicks every
// desktop dialog takes.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <optional>

#include "app/dialog_template.h"
#include "gui_support.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/pty_peer.h"
#include "support/saved_entries.h"
#include "support/temp_config.h"
#include "window/about_box.h"
#include "window/dialog_units.h"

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
    // With the receiver view closed, the window at its smallest is the template.
    dialog.SetViewOpen(false);
    EXPECT_EQ(dialog.size(), QSize(units.X(kDialogWidth), units.Y(kDialogHeight)));
    EXPECT_EQ(dialog.minimumSize(), dialog.size());
    for (const ControlTemplate& c : DialogControls()) {
        if (c.id == 0) continue;
        SCOPED_TRACE(c.id);
        const QRect place = units.Rect(c.x, c.y, c.width, c.height);
        const QRect actual = dialog.Control(c.id)->geometry();
        EXPECT_EQ(dialog.Control(c.id)->isHidden(), !c.visible || c.id == IDC_CLOSE);
        if (c.kind == ControlKind::StatusText) {
            // The status line takes the whole band between the buttons and the bar, so that a
            // long text has two lines; its template place lies inside it.
            EXPECT_TRUE(actual.contains(place)) << place.y() << " " << actual.y();
            EXPECT_EQ(actual.top(), dialog.Control(IDC_CONNECT)->geometry().bottom() + 1);
            EXPECT_EQ(actual.bottom() + 1, dialog.Control(IDC_PROGRESS)->geometry().top());
            continue;
        }
        EXPECT_EQ(actual.topLeft(), place.topLeft());
        EXPECT_EQ(actual.width(), place.width());
        // A closed combo box is one line high; its template height counts the dropped list.
        if (c.kind != ControlKind::Combo) {
            EXPECT_EQ(actual.height(), place.height());
        }
    }
    EXPECT_EQ(dialog.Control(IDC_CONNECT)->geometry(), dialog.Control(IDC_CLOSE)->geometry());
    // "Port" and "Baudrate" sit level with the text in their combo boxes.
    for (const char* text : {"Port", "Baudrate"}) {
        const QLabel* label = nullptr;
        for (const QLabel* l : dialog.findChildren<QLabel*>()) {
            if (l->text() == text) label = l;
        }
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(label->geometry().center().y(), dialog.Control(IDC_PORT)->geometry().center().y())
            << text;
    }
    // A window to work in: it may be maximised.
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    // With a larger font the whole window grows with it.
    QFont large = dialog.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    const DialogUnits big = DialogUnits::For(large);
    EXPECT_NEAR(double(big.X(kDialogWidth)) / units.X(kDialogWidth),
                double(big.charWidth) / units.charWidth, 0.02);
    EXPECT_GT(big.X(kDialogWidth), units.X(kDialogWidth) * 3 / 2);
}

void Post(DialogWindow& dialog, const std::string& text) {
    std::string line = text + "\r\n";
    dialog.Logic().OnPostMsg(reinterpret_cast<unsigned char*>(line.data()));
}

TEST(WindowStart, MessageListIsOneColumnAsWideAsItsWidestLine) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    MessageListView* list = dialog.List();
    for (int i = 0; i < 3; ++i) Post(dialog, "$GPGGA,line " + std::to_string(i));
    dialog.SyncNow();
    ASSERT_EQ(test::ListRows(dialog), 3);
    EXPECT_EQ(test::ListRow(dialog, 1), "$GPGGA,line 1");
    // One column, no header row, rows of one height.
    EXPECT_EQ(list->model()->columnCount(), 1);
    EXPECT_TRUE(list->horizontalHeader()->isHidden());
    EXPECT_TRUE(list->verticalHeader()->isHidden());
    EXPECT_EQ(list->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(list->rowHeight(0), list->rowHeight(2));
    // Short lines: the column fills the list, and nothing scrolls sideways.
    EXPECT_EQ(list->columnWidth(0), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);

    // A sentence wider than the list is shown whole: the column takes its width, and only now
    // does the list scroll sideways.
    const std::string wide = "$GPGSV," + std::string(120, '7') + "*4A";
    Post(dialog, wide);
    dialog.SyncNow();
    const int textWidth = list->fontMetrics().horizontalAdvance(QString::fromStdString(wide));
    EXPECT_GT(textWidth, 450);
    EXPECT_GT(list->columnWidth(0), textWidth);
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);

    // A new Connect clears the list; the column goes back to the list's width.
    dialog.Model().ClearList();
    Post(dialog, "$GPRMC,short");
    dialog.SyncNow();
    EXPECT_EQ(list->columnWidth(0), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
}

TEST(WindowStart, NewLinesFollowTheEndUnlessTheUserScrolledBack) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    QScrollBar* bar = dialog.List()->verticalScrollBar();
    auto post = [&](int n) {
        for (int i = 0; i < n; ++i) Post(dialog, "$GPRMC,line " + std::to_string(i));
        dialog.SyncNow();
    };
    post(40);
    ASSERT_GT(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), bar->maximum());  // the newest line in view

    bar->setValue(12);  // the user reads back
    post(1);
    EXPECT_EQ(bar->value(), 12);
    // Many lines at once, as one repaint: still where the user is.
    for (int i = 0; i < 3; ++i) Post(dialog, "$GPGGA,burst");
    EXPECT_TRUE(test::WaitUntil([&] { return test::ListRows(dialog) == 44; }, 5s));
    EXPECT_EQ(bar->value(), 12);

    bar->setValue(bar->maximum());  // back at the end: following again
    post(2);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(dialog.List()->rowAt(dialog.List()->viewport()->height() - 2), 45);
}

// Tab and Shift+Tab move on from the list as from every other control; the row stays as it was.
TEST(WindowStart, TabLeavesTheList) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    for (int i = 0; i < 5; ++i) Post(dialog, "$GPGGA," + std::to_string(i));
    dialog.SyncNow();
    dialog.List()->setCurrentIndex(dialog.List()->model()->index(1, 0));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key);
        dialog.List()->setFocus();
        ASSERT_TRUE(dialog.List()->hasFocus());
        QTest::keyClick(dialog.List(), key,
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(dialog.List()->hasFocus());
        EXPECT_EQ(dialog.List()->currentIndex().row(), 1);
    }
}

// Dropped down, the port list shows a dozen entries and scrolls, rather than covering the screen.
TEST(WindowStart, PortListDropsDownAtMostTwelveRows) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    auto* ports = static_cast<QComboBox*>(dialog.Control(IDC_PORT));
    ports->showPopup();
    QAbstractItemView* view = ports->view();
    ASSERT_TRUE(test::WaitUntil([&] { return view->isVisible(); }, 5s));
    const int row = view->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    const int rowsShown = view->viewport()->height() / row;
    EXPECT_GE(rowsShown, 10);
    EXPECT_LE(rowsShown, 12);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    ports->hidePopup();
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
    // The hidden tasks that exist, the view and the list's lines, the station, then About; no two
    // share a key.
    EXPECT_EQ(texts, (QStringList{"A&uto", "A&GPS", "&Status", "&ROM AGPS", "Receiver &view",
                                  "&Copy", "Sav&e sentences...", "Recor&d sentences...",
                                  "S&tation...", "&About wren..."}));
    QSet<QChar> keys;
    for (const QString& text : texts) keys.insert(text.at(text.indexOf('&') + 1).toLower());
    EXPECT_EQ(keys.size(), texts.size());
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

// A window whose saved entries are COM7 at 9600, where a pty stands in for a receiver, so that
// Connect opens it.
struct WindowOverAPty {
    test::TempConfig config;
    test::PtyPeer peer{7};
    const bool stored = (StoreEntries(6, 1), true);
    DialogWindow dialog;
};

// Enter presses the button that has the focus, and the focus stays on the button that takes its
// place (Connect and Close swap), by key or by mouse, so that the next Enter presses that one
// rather than ending the dialog from the list. On a drop-down list Enter does nothing more; on any
// other control Enter and Escape end the dialog, as they end every dialog - Enter while connected
// only once the person has agreed.
TEST(WindowStart, EnterPressesTheFocusedButtonAndElsewhereEndsTheDialog) {
    {
        WindowOverAPty window;
        DialogWindow& dialog = window.dialog;
        ASSERT_TRUE(window.peer.Ok());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QPushButton* connect = test::Button(dialog, IDC_CONNECT);
        QPushButton* close = test::Button(dialog, IDC_CLOSE);
        connect->setFocus();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(dialog.Logic().PortUsable());
            EXPECT_EQ(test::ShownButtons(dialog), test::kConnectedButtons);
            EXPECT_TRUE(close->hasFocus())
                << QApplication::focusWidget()->objectName().toStdString();
            // The keypad's Enter too.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(dialog.Logic().Port().IsOpen());
            EXPECT_TRUE(connect->hasFocus());
        }
        test::Click(dialog, IDC_CONNECT);
        EXPECT_TRUE(close->hasFocus());
        test::Click(dialog, IDC_CLOSE);
        EXPECT_TRUE(connect->hasFocus());

        // A person who picked an entry confirms it with Enter and expects no more.
        for (int id : {IDC_PORT, IDC_BAUD}) {
            SCOPED_TRACE(id);
            dialog.Control(id)->setFocus();
            QTest::keyClick(dialog.Control(id), Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(dialog.Logic().Port().IsOpen());
        }

        // Connected, Enter on the list asks before it drops the connection.
        test::Click(dialog, IDC_CONNECT);
        test::BoxAnswerer boxes(QMessageBox::Cancel);
        dialog.List()->setFocus();
        QTest::keyClick(dialog.List(), Qt::Key_Return);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                  QuitWhileConnectedText(dialog.Logic().ConnectedPortName()));
        EXPECT_EQ(boxes.Boxes()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(boxes.Boxes()[0].defaultButton, QMessageBox::Cancel);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Logic().PortUsable());
        boxes.SetAnswer(QMessageBox::Ok);
        QTest::keyClick(dialog.List(), Qt::Key_Return);
        EXPECT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.Logic().Port().IsOpen());
    }
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        test::TempConfig config;
        test::BoxAnswerer boxes;  // Connect pressed by mistake would fail with a box
        DialogWindow dialog;
        dialog.show();
        dialog.List()->setFocus();
        QTest::keyClick(dialog.List(), key);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(dialog.Refusals(), 0);
    }
    // Escape is no button's key: on a focused button it ends the dialog too.
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    QTest::keyClick(test::Button(dialog, IDC_CONNECT), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// A double click on Connect connects; its second click lands on Close, which has just taken
// Connect's place, and must not press it. Once the double-click interval is over, Close works.
TEST(WindowStart, DoubleClickOnConnectDoesNotPressTheCloseThatAppears) {
    WindowOverAPty window;
    DialogWindow& dialog = window.dialog;
    ASSERT_TRUE(window.peer.Ok());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint at = dialog.Control(IDC_CONNECT)->geometry().center();

    QTest::mouseClick(dialog.childAt(at), Qt::LeftButton);
    ASSERT_TRUE(dialog.Logic().PortUsable());
    QWidget* second = dialog.childAt(at);
    ASSERT_EQ(second, dialog.Control(IDC_CLOSE));
    QTest::mouseDClick(second, Qt::LeftButton);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(dialog.Logic().PortUsable());
    EXPECT_EQ(test::ShownButtons(dialog), test::kConnectedButtons);

    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(dialog.childAt(at), Qt::LeftButton);
    EXPECT_FALSE(dialog.Logic().Port().IsOpen());
    EXPECT_EQ(test::ShownButtons(dialog), test::kIdleButtons);
}

}  // namespace
}  // namespace wren

// Message boxes asked for from any thread: from a worker the call waits for the user's answer,
// on the GUI thread the box runs at once, and a box asked for while the GUI thread waits for that
// very worker (Close joining the reader) is answered without waiting instead of deadlocking.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>

#include "gui_support.h"
#include "support/pty_peer.h"
#include "support/temp_config.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

TEST(MessageBoxes, FromAWorkerTheCallWaitsForTheUsersAnswer) {
    const struct {
        MessageButtons buttons;
        QMessageBox::StandardButton click;
        MessageResult expected;
    } cases[] = {
        {MessageButtons::OkCancel, QMessageBox::Ok, MessageResult::Ok},
        {MessageButtons::OkCancel, QMessageBox::Cancel, MessageResult::Cancel},
        {MessageButtons::Ok, QMessageBox::Ok, MessageResult::Ok},
    };
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click);
        std::vector<test::SeenBox> seen;
        std::atomic<bool> returned{false};
        bool returnedWhileShown = true;
        // Holds the box for 300 ms first (the box's own event loop runs meanwhile): the worker
        // must still be waiting when it is answered.
        test::ModalAnswerer<QMessageBox> answerer([&](QMessageBox* box) {
            seen.push_back({box->windowTitle(), box->text(), box->informativeText(), box->icon(),
                            box->standardButtons(), box->standardButton(box->defaultButton()),
                            box->parentWidget(), box->isModal()});
            QTimer::singleShot(300, box, [&, box] {
                returnedWhileShown = returned.load();
                QTest::mouseClick(box->button(c.click), Qt::LeftButton);
            });
        });
        MessageResult answer = MessageResult::Cancel;
        std::thread worker([&] {
            answer = dialog.Model().ShowMessage("first line\r\nsecond line", c.buttons);
            returned = true;
        });
        EXPECT_TRUE(test::WaitUntil([&] { return returned.load(); }, 10s));
        EXPECT_FALSE(returnedWhileShown);
        worker.join();
        EXPECT_EQ(answer, c.expected);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "first line\nsecond line");
        EXPECT_EQ(seen[0].title, "wren");
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(seen[0].parent, &dialog);
        EXPECT_TRUE(seen[0].modal);
        EXPECT_EQ(seen[0].defaultButton,
                  c.buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Cancel);
    }
}

TEST(MessageBoxes, OnTheGuiThreadTheBoxRunsAtOnce) {
    test::TempConfig config;
    DialogWindow dialog;
    dialog.show();
    test::BoxAnswerer boxes(QMessageBox::Ok);
    EXPECT_EQ(dialog.Model().ShowMessage("asked here", MessageButtons::OkCancel),
              MessageResult::Ok);
    boxes.SetAnswer(QMessageBox::Cancel);
    EXPECT_EQ(dialog.Model().ShowMessage("asked again", MessageButtons::OkCancel),
              MessageResult::Cancel);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "asked again");
}

// Asks for a box from the reader thread when the receiver sends "$ASK".
struct ReaderAsker {
    WindowModel* model = nullptr;
    MessageButtons buttons = MessageButtons::Ok;
    std::atomic<int> asked{0};
    std::atomic<int> answered{-1};
    void OnRecord(unsigned char* record) {
        if (std::string(reinterpret_cast<char*>(record)).rfind("$ASK", 0) != 0) return;
        ++asked;
        answered = static_cast<int>(model->ShowMessage("from the reader", buttons));
    }
};

TEST(MessageBoxes, BoxFromTheReaderWhileCloseJoinsItDoesNotDeadlock) {
    const struct {
        MessageButtons buttons;
        MessageResult answer;  // what the reader gets at once
        int shownLater;        // a notice still reaches the user; a question nobody waits for not
    } cases[] = {
        {MessageButtons::Ok, MessageResult::Ok, 1},
        {MessageButtons::OkCancel, MessageResult::Cancel, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownLater);
        test::TempConfig config;
        test::PtyPeer peer(7);
        ASSERT_TRUE(peer.Ok());
        ReaderAsker asker;  // outlives the dialog, whose reader calls it
        DialogWindow dialog;
        asker.model = &dialog.Model();
        asker.buttons = c.buttons;
        dialog.Logic().Receiver().PostMsgEvent.AddHandler(&asker, &ReaderAsker::OnRecord);
        dialog.show();
        test::Choose(dialog, IDC_PORT, "COM7");
        test::Click(dialog, IDC_CONNECT);
        ASSERT_TRUE(dialog.Logic().Receiver().ReaderRunning());

        // The reader asks; this thread does not serve events until it has pressed Close.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (asker.asked == 0 && std::chrono::steady_clock::now() < end) {
            peer.Send("$ASK\r\n");
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(asker.asked, 1);
        // The model notes the box as the reader asks for it; from then on the reader waits for
        // its answer (or, should Close come first, has it answered without waiting).
        const auto asking = std::chrono::steady_clock::now() + 5s;
        while (dialog.Model().Messages().empty() && std::chrono::steady_clock::now() < asking) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(dialog.Model().Messages(), std::vector<std::string>{"from the reader"});
        ASSERT_EQ(asker.answered, -1);

        QElapsedTimer closing;
        closing.start();
        {
            test::Watchdog watchdog(20s, "Close deadlocked with a message box from the reader");
            test::Click(dialog, IDC_CLOSE);
        }
        EXPECT_LT(closing.elapsed(), 5000);
        EXPECT_FALSE(dialog.Logic().Receiver().ReaderRunning());
        EXPECT_FALSE(dialog.Logic().Port().IsOpen());
        EXPECT_EQ(asker.answered, static_cast<int>(c.answer));

        test::BoxAnswerer later(QMessageBox::Ok);
        // The box was posted to this thread as the reader asked; served now, it shows or not.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(static_cast<int>(later.Boxes().size()), c.shownLater);
        if (c.shownLater) {
            EXPECT_EQ(later.Boxes()[0].text, "from the reader");
        }
    }
}

}  // namespace
}  // namespace wren

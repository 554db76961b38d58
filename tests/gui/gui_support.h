#pragma once
// Helpers for driving the real window: what its widgets show, answering the modal boxes it opens
// (they run an event loop of their own, so the answer comes from a timer), and a watchdog that
// turns a hang into a failure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/buttons.h"
#include "window/dialog_window.h"

namespace wren::test {

// The buttons the window shows, as the widgets say, in the order of kDialogButtons.
inline std::vector<int> ShownButtons(const DialogWindow& dialog) {
    std::vector<int> shown;
    for (int id : kDialogButtons) {
        if (!dialog.Control(id)->isHidden()) shown.push_back(id);
    }
    return shown;
}

// The status line's whole text, however it is broken into lines or cut on screen.
inline QString StatusText(const DialogWindow& dialog) {
    return static_cast<StatusLine*>(dialog.Control(IDC_STATUS))->WholeText();
}
inline int ProgressValue(const DialogWindow& dialog) {
    return static_cast<QProgressBar*>(dialog.Control(IDC_PROGRESS))->value();
}
inline QString ComboText(const DialogWindow& dialog, int id) {
    return static_cast<QComboBox*>(dialog.Control(id))->currentText();
}
inline QPushButton* Button(const DialogWindow& dialog, int id) {
    return static_cast<QPushButton*>(dialog.Control(id));
}
// A click as a person makes it: on a button that has just appeared, after the double-click
// interval, when it takes clicks. The wait serves no events, so nothing else happens meanwhile.
inline void Click(const DialogWindow& dialog, int id) {
    while (dialog.IgnoresPresses(id)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QTest::mouseClick(Button(dialog, id), Qt::LeftButton);
}
inline int ListRows(const DialogWindow& dialog) {
    return dialog.List()->model()->rowCount();
}
inline QString ListRow(const DialogWindow& dialog, int row) {
    return dialog.List()->model()->index(row, 0).data().toString();
}

// Selects a combo entry as a user does, through the widget.
inline void Choose(DialogWindow& dialog, int id, const QString& text) {
    auto* combo = static_cast<QComboBox*>(dialog.Control(id));
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Processes events until done() holds or the limit passes.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// Watches for a modal widget of type T (a message box, the About box) and hands it to answer(),
// which must close it. Every box seen is counted.
template <class T>
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(T*)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* modal = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (!modal || modal == m_last) return;
            m_last = modal;
            ++m_seen;
            m_answer(modal);
        });
        m_timer.start();
    }
    int Seen() const { return m_seen; }

private:
    std::function<void(T*)> m_answer;
    QTimer m_timer;
    QPointer<T> m_last;
    int m_seen = 0;
};

// Writes a picture of the widget into the build folder as name.png, for a person to look at; at
// another scale than 1 (QT_SCALE_FACTOR) as name@<scale>x.png. Returns the picture.
inline QImage SaveShot(QWidget& widget, const QString& name) {
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = widget.devicePixelRatioF();
    const QString file =
        scale == 1.0 ? name + ".png" : QStringLiteral("%1@%2x.png").arg(name).arg(scale);
    const QString path = QStringLiteral(WREN_GUI_OUTPUT_DIR "/") + file;
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return image;
}

// What a message box showed, and the button that answers it.
struct SeenBox {
    QString title, text, informative;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QWidget* parent;
    bool modal;
};

class BoxAnswerer {
public:
    // shot: the first box is also written as a picture of that name (SaveShot).
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok,
                         QString shot = QString())
        : m_answerer([this](QMessageBox* box) {
              if (!m_shot.isEmpty() && m_boxes.empty()) SaveShot(*box, m_shot);
              SeenBox seen{box->windowTitle(),     box->text(),
                           box->informativeText(), box->icon(),
                           box->standardButtons(), box->standardButton(box->defaultButton()),
                           box->parentWidget(),    box->isModal()};
              m_boxes.push_back(seen);
              QAbstractButton* button = box->button(m_answer);
              if (!button) button = box->button(QMessageBox::Ok);
              QTest::mouseClick(button, Qt::LeftButton);
          }),
          m_answer(answer),
          m_shot(std::move(shot)) {}
    void SetAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const std::vector<SeenBox>& Boxes() const { return m_boxes; }

private:
    ModalAnswerer<QMessageBox> m_answerer;
    QMessageBox::StandardButton m_answer;
    QString m_shot;
    std::vector<SeenBox> m_boxes;
};

// Ends the test process with a message when it is not disarmed in time: a deadlock would
// otherwise hang the test until ctest kills it, saying nothing.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what) : m_what(std::move(what)) {
        m_thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> g(m_lock);
            if (!m_done.wait_for(g, limit, [this] { return m_disarmed; })) {
                std::fprintf(stderr, "FAILED (watchdog): %s\n", m_what.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_disarmed = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::thread m_thread;
};

}  // namespace wren::test

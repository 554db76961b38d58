#pragma once
// The dialog's message boxes (QMessageBox, warning icon, OK or OK and Cancel with Cancel the
// default, modal to the dialog, captioned with the application's name), asked for from any
// thread.
//
// Threads: Ask may be called from any thread. On the GUI thread the box runs at once. From another
// thread the request is posted to the GUI thread and Ask waits for the user's answer - unless the
// GUI thread is itself waiting for a worker (it holds a GuiWait, for instance while it joins the
// reader on Close). It could not serve the box then, and the two threads would wait on each other
// for ever, so the request is answered at once with its default (OK, or Cancel where there is a
// choice); a box with only OK is still shown once the GUI thread is free, one with a choice is not.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/window_ops.h"

namespace wren {

class MessageBoxBridge : public QObject {
public:
    // The boxes are modal to parent. Construct on the GUI thread.
    explicit MessageBoxBridge(QWidget* parent);

    // detail, when not empty, is shown below the text (the cause and what to do about it).
    MessageResult Ask(const std::string& text, MessageButtons buttons,
                      const std::string& detail = std::string());

    // Held by the GUI thread while it blocks on a worker thread (GUI thread only).
    class GuiWait {
    public:
        explicit GuiWait(MessageBoxBridge& bridge);
        ~GuiWait();
        GuiWait(const GuiWait&) = delete;
        GuiWait& operator=(const GuiWait&) = delete;

    private:
        MessageBoxBridge& m_bridge;
    };

    // GUI thread: a box is up (its event loop runs somewhere below on this thread's stack).
    bool Showing() const { return m_showing > 0; }

    // The default answer: what a box is answered with when nobody can be asked.
    static MessageResult DefaultAnswer(MessageButtons buttons) {
        return buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
    }
    // The text as the box shows it: in the user's language (ShownText), the logic's CR LF line
    // ends become plain line feeds.
    static QString DisplayText(const std::string& text);

private:
    struct Request {
        enum class State { Queued, Showing, Answered, Withdrawn };
        std::string text;
        std::string detail;
        MessageButtons buttons;
        State state = State::Queued;
        MessageResult answer = MessageResult::Cancel;
    };

    MessageResult ShowNow(const std::string& text, MessageButtons buttons,
                          const std::string& detail);
    void Post();
    void Serve();  // GUI thread: shows the queued boxes

    QPointer<QWidget> m_parent;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Request>> m_queue;
    int m_guiWaits = 0;  // GuiWaits held by the GUI thread
    int m_showing = 0;   // boxes up, GUI thread only
};

}  // namespace wren

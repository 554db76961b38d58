#include "window/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QThread>

#include "window/shown_text.h"

namespace wren {

namespace {
constexpr int kDetailLineChars = 60;  // the width of a box with a detail, in average characters
}  // namespace

MessageBoxBridge::MessageBoxBridge(QWidget* parent) : m_parent(parent) {}

QString MessageBoxBridge::DisplayText(const std::string& text) {
    QString shown = ShownText(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

MessageResult MessageBoxBridge::Ask(const std::string& text, MessageButtons buttons,
                                    const std::string& detail) {
    if (QThread::currentThread() == thread()) return ShowNow(text, buttons, detail);

    auto request = std::make_shared<Request>();
    request->text = text;
    request->detail = detail;
    request->buttons = buttons;
    std::unique_lock<std::mutex> g(m_lock);
    m_queue.push_back(request);
    Post();
    m_changed.wait(g, [&] {
        return request->state == Request::State::Answered ||
               (request->state == Request::State::Queued && m_guiWaits > 0);
    });
    if (request->state == Request::State::Answered) return request->answer;

    // The GUI thread waits for a worker and cannot show the box now.
    request->state = Request::State::Withdrawn;
    if (buttons != MessageButtons::Ok) {
        // A question nobody waits for would mislead; only a notice is worth showing later.
        std::erase(m_queue, request);
    }
    return DefaultAnswer(buttons);
}

void MessageBoxBridge::Post() {
    QMetaObject::invokeMethod(
        this, [this] { Serve(); }, Qt::QueuedConnection);
}

void MessageBoxBridge::Serve() {
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_queue.empty()) return;
            request = m_queue.front();
            m_queue.pop_front();
            if (request->state == Request::State::Queued) request->state = Request::State::Showing;
        }
        const MessageResult answer = ShowNow(request->text, request->buttons, request->detail);
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (request->state == Request::State::Showing) {
                request->answer = answer;
                request->state = Request::State::Answered;
            }
        }
        m_changed.notify_all();
    }
}

MessageResult MessageBoxBridge::ShowNow(const std::string& text, MessageButtons buttons,
                                        const std::string& detail) {
    // While the box is up the GUI thread runs an event loop of its own and serves other boxes:
    // it no longer waits for anybody, whatever it was doing around this call.
    int suspended;
    {
        std::lock_guard<std::mutex> g(m_lock);
        suspended = m_guiWaits;
        m_guiWaits = 0;
    }
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), DisplayText(text),
                    QMessageBox::NoButton, m_parent.data());
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty()) {
        box.setInformativeText(DisplayText(detail));
        // A cause with a path and a fix reads in a few long lines, not a narrow column as tall
        // as the box would make it for its short first line.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            const int width = box.fontMetrics().averageCharWidth() * kDetailLineChars;
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == MessageButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    ++m_showing;
    const int clicked = box.exec();
    --m_showing;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_guiWaits += suspended;
    }
    if (buttons == MessageButtons::Ok) return MessageResult::Ok;
    return clicked == QMessageBox::Ok ? MessageResult::Ok : MessageResult::Cancel;
}

MessageBoxBridge::GuiWait::GuiWait(MessageBoxBridge& bridge) : m_bridge(bridge) {
    {
        std::lock_guard<std::mutex> g(m_bridge.m_lock);
        ++m_bridge.m_guiWaits;
    }
    m_bridge.m_changed.notify_all();
}

MessageBoxBridge::GuiWait::~GuiWait() {
    std::lock_guard<std::mutex> g(m_bridge.m_lock);
    --m_bridge.m_guiWaits;
}

}  // namespace wren

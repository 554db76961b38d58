#pragma once
// A view of a run's events: wren-cli's console view (cli/console_view.h), JSON lines
// (session/json_view.h), a port's line of a run of several (session/run_output.h). Output that
// fails (a closed pipe, a terminal that hung up) is dropped; it never ends the program: an update
// must go on whoever stopped reading.
//
// Threads: Show is called from the main, reader, task and signal threads; each view serialises
// its output with m_lock.
#include <functional>
#include <mutex>
#include <string>

#include "session/events.h"

namespace wren {

class View {
public:
    virtual ~View() = default;

    virtual void Show(const Event& event) = 0;
    void Error(const std::string& text) { Show(MessageEvent{text, false}); }
    void Print(const std::string& text) { Show(MessageEvent{text, true}); }
    // Whether what it shows is already known as one port's (a line of a board of several, a
    // station's tile), so a text need not name the port.
    virtual bool NamesPort() const { return false; }
    // Whether it is the console of one port, for a person (a live line may be drawn in place).
    virtual bool IsConsole() const { return false; }

    // Called once, on the thread that wrote, when stdout stops taking output (empty: none).
    void SetOutputLostHandler(std::function<void()> handler) {
        std::lock_guard<std::mutex> g(m_lock);
        m_onOutputLost = std::move(handler);
    }
    virtual bool OutputLost() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_outputLost;
    }

protected:
    // A message's lines as one text for stderr: message texts break lines with CR LF, as the
    // window does.
    static std::string Unix(std::string text) {
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        return text;
    }
    // Records that stdout failed; with m_lock held.
    void OutputFailed() {
        if (m_outputLost) return;
        m_outputLost = true;
        if (m_onOutputLost) m_onOutputLost();
    }

    mutable std::mutex m_lock;

private:
    bool m_outputLost = false;
    std::function<void()> m_onOutputLost;
};

}  // namespace wren

#pragma once
// The whole window state behind the window operations: every control's visibility, enabled flag
// and text, the combo entries and selections, the message list, the progress bar and the title.
// One lock guards it; no operation waits for a GUI thread. Views draw from it: the Qt dialog
// and the console front end are told of each change through the listener, tests read it.
//
// Threads: every operation and every read is safe from any thread. SetListener and the message
// handlers are set once, before any other thread uses the model.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/window_ops.h"

namespace wren {

class WindowModel : public IWindowOps {
public:
    enum class Change {
        Visibility,
        Enabled,
        Text,
        Selection,
        ListInsert,
        ListClear,
        Scroll,
        Progress,
        Note  // the status line's note (id IDC_STATUS)
    };
    // Called after the change, outside the lock, on the thread that made it. id is the control,
    // except for ListInsert, where it is the index of the inserted line.
    using Listener = std::function<void(Change change, int id)>;
    using MessageHandler = std::function<MessageResult(const std::string&, MessageButtons)>;
    // A handler that shows the detail too (text, buttons, detail).
    using DetailedMessageHandler =
        std::function<MessageResult(const std::string&, MessageButtons, const std::string&)>;

    WindowModel();

    void SetListener(Listener listener) { m_listener = std::move(listener); }
    // Without a handler a message box is answered at once: OK where OK is the only button,
    // else Cancel, the default button.
    void SetMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }
    // Takes the place of the handler above where the front end shows the detail.
    void SetDetailedMessageHandler(DetailedMessageHandler handler) {
        m_detailedHandler = std::move(handler);
    }

    void ShowControl(int id, bool show) override;
    void EnableControl(int id, bool enable) override;
    void SetControlText(int id, const std::string& text) override;
    void SetStatusNote(const std::string& text) override;
    void SelectComboIndex(int id, int index) override;
    int GetComboSelection(int id) override;
    int GetComboCount(int id) override;
    std::string GetComboText(int id, int index) override;
    int GetListCount() override;
    void InsertListLine(int index, const std::string& text) override;
    void ScrollList(int dx, int dy) override;
    void ClearList() override;
    void SetProgress(int position) override;
    using IWindowOps::ShowMessage;
    MessageResult ShowMessage(const std::string& text, MessageButtons buttons,
                              const std::string& detail) override;

    bool IsVisible(int id) const;
    bool IsEnabled(int id) const;
    std::string Text(int id) const;  // status text or title (kWindow)
    std::string Note() const;
    // What the window's status line shows: the note while one is set, else the status text.
    std::string StatusLine() const;
    int Progress() const;
    std::vector<std::string> ListLines() const;
    std::string ListLine(int index) const;
    int ScrollY() const;
    std::vector<std::string> ComboEntries(int id) const;
    std::vector<std::string> Messages() const;        // every message box text shown, oldest first
    std::vector<std::string> MessageDetails() const;  // their details, in the same order

private:
    struct Control {
        bool visible = true;
        bool enabled = true;
        std::string text;
        std::vector<std::string> entries;  // combo boxes
        int selection = -1;
    };
    void Notify(Change change, int id) const {
        if (m_listener) m_listener(change, id);
    }

    mutable std::mutex m_lock;
    std::map<int, Control> m_controls;  // kWindow holds the title
    std::vector<std::string> m_list;
    int m_scrollX = 0;
    int m_scrollY = 0;
    int m_progress = 0;
    std::string m_note;  // cleared by the next status text
    std::vector<std::string> m_messages;
    std::vector<std::string> m_details;
    Listener m_listener;
    MessageHandler m_messageHandler;
    DetailedMessageHandler m_detailedHandler;
};

}  // namespace wren

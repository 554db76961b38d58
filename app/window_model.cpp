/*
 * Keeps the dialog's state in memory, so that any thread can change or read it without a window. A
 * change is made under m_lock, the lock is released, and only then is the listener told, on the
 * same thread. This order lets the listener read the model back; with the lock still held, that
 * read would deadlock. Reads hand out copies, so nothing refers to guarded data once the lock is
 * gone.
 */
#include "app/window_model.h"

#include <algorithm>

#include "app/dialog_template.h"

namespace wren {

WindowModel::WindowModel() {
    for (const auto& c : DialogControls()) {
        // Controls with id 0 cannot be told apart: they would all overwrite one map entry.
        if (c.id == 0) continue;
        Control& control = m_controls[c.id];
        control.visible = c.visible;
        control.text = c.text;
    }
    // Only the entries are filled in; the selection stays -1 until SelectComboIndex sets one.
    m_controls[IDC_PORT].entries = PortEntries();
    m_controls[IDC_BAUD].entries = BaudEntries();
    m_controls[kWindow].text = kTemplateCaption;
}

// An id not in the map gets a new control with default values, as in the other operations that
// index m_controls.
void WindowModel::ShowControl(int id, bool show) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_controls[id].visible = show;
    }
    Notify(Change::Visibility, id);
}

void WindowModel::EnableControl(int id, bool enable) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_controls[id].enabled = enable;
    }
    Notify(Change::Enabled, id);
}

void WindowModel::SetControlText(int id, const std::string& text) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_controls[id].text = text;
        // Cleared in the same locked step, so no reader sees the old note over the new status. The
        // listener is told of Change::Text only, so a view must read StatusLine again on that too.
        if (id == IDC_STATUS) m_note.clear();
    }
    Notify(Change::Text, id);
}

// The status text stays underneath, and an empty note brings it back.
void WindowModel::SetStatusNote(const std::string& text) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_note = text;
    }
    Notify(Change::Note, IDC_STATUS);
}

void WindowModel::SelectComboIndex(int id, int index) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        Control& c = m_controls[id];
        // An index outside the entries clears the selection: with 100 entries, 99 is kept, while
        // 100 and -5 both become -1.
        c.selection = (index >= 0 && index < static_cast<int>(c.entries.size())) ? index : -1;
    }
    Notify(Change::Selection, id);
}

int WindowModel::GetComboSelection(int id) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_controls[id].selection;
}

int WindowModel::GetComboCount(int id) {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(m_controls[id].entries.size());
}

std::string WindowModel::GetComboText(int id, int index) {
    std::lock_guard<std::mutex> g(m_lock);
    const auto& entries = m_controls[id].entries;
    return (index >= 0 && index < static_cast<int>(entries.size())) ? entries[index]
                                                                    : std::string();
}

int WindowModel::GetListCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(m_list.size());
}

void WindowModel::InsertListLine(int index, const std::string& text) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The clamped index is also the one reported: inserting at 9 into 3 lines appends and
        // notifies 3.
        index = std::clamp(index, 0, static_cast<int>(m_list.size()));
        m_list.insert(m_list.begin() + index, text);
    }
    Notify(Change::ListInsert, index);
}

// Offsets add up and are not limited to the list's size here. The notice carries no distance, so a
// view has to read the total.
void WindowModel::ScrollList(int dx, int dy) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_scrollX += dx;
        m_scrollY += dy;
    }
    Notify(Change::Scroll, IDC_LIST);
}

void WindowModel::ClearList() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_list.clear();
        // The offsets belonged to the lines just removed, so they go in the same step.
        m_scrollX = m_scrollY = 0;
    }
    Notify(Change::ListClear, IDC_LIST);
}

void WindowModel::SetProgress(int position) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_progress = std::clamp(position, 0, 100);
    }
    Notify(Change::Progress, IDC_PROGRESS);
}

MessageResult WindowModel::ShowMessage(const std::string& text, MessageButtons buttons,
                                       const std::string& detail) {
    {
        // Both vectors grow under one lock, so an index means the same message in each.
        std::lock_guard<std::mutex> g(m_lock);
        m_messages.push_back(text);
        m_details.push_back(detail);
    }
    // Called without the lock, since a handler may wait for an answer while other threads go on
    // using the model. The calling thread waits for the result.
    if (m_detailedHandler) return m_detailedHandler(text, buttons, detail);
    if (m_messageHandler) return m_messageHandler(text, buttons);
    return buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Cancel;
}

// Looks the id up without creating it; an unknown control counts as hidden, and in IsEnabled as
// disabled.
bool WindowModel::IsVisible(int id) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_controls.find(id);
    return it != m_controls.end() && it->second.visible;
}

bool WindowModel::IsEnabled(int id) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_controls.find(id);
    return it != m_controls.end() && it->second.enabled;
}

std::string WindowModel::Text(int id) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_controls.find(id);
    return it == m_controls.end() ? std::string() : it->second.text;
}

std::string WindowModel::Note() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_note;
}

// Reads the members directly: calling Note or Text here would lock m_lock a second time and
// deadlock.
std::string WindowModel::StatusLine() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_note.empty()) return m_note;
    auto it = m_controls.find(IDC_STATUS);
    return it == m_controls.end() ? std::string() : it->second.text;
}

int WindowModel::Progress() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_progress;
}

// Copies the whole list; for single rows ListLine is far cheaper.
std::vector<std::string> WindowModel::ListLines() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_list;
}

// The list may be cleared between a caller's GetListCount and this call, so an index now out of
// range gives "" instead of failing.
std::string WindowModel::ListLine(int index) const {
    std::lock_guard<std::mutex> g(m_lock);
    return (index >= 0 && index < static_cast<int>(m_list.size())) ? m_list[index] : std::string();
}

int WindowModel::ScrollY() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_scrollY;
}

std::vector<std::string> WindowModel::ComboEntries(int id) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_controls.find(id);
    return it == m_controls.end() ? std::vector<std::string>() : it->second.entries;
}

std::vector<std::string> WindowModel::Messages() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_messages;
}

std::vector<std::string> WindowModel::MessageDetails() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_details;
}

}  // namespace wren

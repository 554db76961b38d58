#pragma once
// The window operations: the only way the dialog logic changes what the window shows. Every
// operation may be called from any thread and returns without waiting for a GUI thread; only
// ShowMessage waits, for the user's answer.
#include <string>

namespace wren {

// Control ids of the dialog.
enum ControlId : int {
    kWindow = 0,  // the window itself (its title)
    IDC_PORT = 1001,
    IDC_BAUD = 1002,
    IDC_CLOSE = 1003,
    IDC_CONNECT = 1004,
    IDC_AUTO = 1005,
    IDC_PROGRESS = 1006,
    IDC_LIST = 1007,
    IDC_STATUS = 1008,
    IDC_AGPS = 1009,
    IDC_STATUS_QUERY = 1010,
    IDC_FIRMWARE = 1011,
    IDC_ROM_AGPS = 1012,
};

enum class MessageButtons { Ok, OkCancel };  // OkCancel has Cancel as the default
enum class MessageResult { Ok, Cancel };

class IWindowOps {
public:
    virtual ~IWindowOps() = default;
    virtual void ShowControl(int id, bool show) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    // The status line's text, or the window title for kWindow.
    virtual void SetControlText(int id, const std::string& text) = 0;
    // A status-line text for a person at the window alone: what a task is waiting for, or how it
    // ended where its status codes say too little. The status line shows it until the next
    // status text. A front end that logs every status text (wren-cli) leaves it out: it reports
    // in words of its own.
    virtual void SetStatusNote(const std::string& text) = 0;
    // An index outside the list leaves no entry selected.
    virtual void SelectComboIndex(int id, int index) = 0;
    virtual int GetComboSelection(int id) = 0;  // -1 when none
    virtual int GetComboCount(int id) = 0;
    virtual std::string GetComboText(int id, int index) = 0;
    virtual int GetListCount() = 0;
    virtual void InsertListLine(int index, const std::string& text) = 0;
    virtual void ScrollList(int dx, int dy) = 0;
    virtual void ClearList() = 0;
    virtual void SetProgress(int position) = 0;
    // detail: the cause and what to do about it, shown below the text where the window can.
    virtual MessageResult ShowMessage(const std::string& text, MessageButtons buttons,
                                      const std::string& detail) = 0;
    MessageResult ShowMessage(const std::string& text, MessageButtons buttons) {
        return ShowMessage(text, buttons, std::string());
    }
};

}  // namespace wren

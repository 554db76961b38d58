#pragma once
// The message list: a list model over the window model's lines, so that the lines are kept once
// and only the rows on screen are ever read, and a report-style view of it: one 450 px column, no
// header, rows of one fixed height, scrolled by pixels. The view is a table with its headers
// hidden: it keeps row positions as fixed-size sections, so appending rows and scrolling to them
// stays cheap with 100,000 rows (a QListView lays every row out again after each insertion, which
// took milliseconds per repaint at that size).
//
// Threads: Note is called by the window model's listener on whichever thread changed the list; all
// else runs on the GUI thread. Sync brings the rows up to date with what the window model holds.
#include <QAbstractListModel>
#include <QTableView>
#include <atomic>
#include <climits>

#include "app/window_model.h"

namespace wren {

inline constexpr int kListColumnWidth = 450;  // pixels, as the dialog sets its one column

class MessageListModel : public QAbstractListModel {
public:
    explicit MessageListModel(WindowModel& model, QObject* parent = nullptr);

    // Any thread: remembers what changed, for the next Sync.
    void Note(WindowModel::Change change, int index);
    // GUI thread. Returns true when the rows were replaced (the list was cleared).
    bool Sync();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A record as the list shows it: line ends dropped, other control bytes as dots, the rest one
    // character per byte.
    static QString DisplayText(const std::string& record);

private:
    WindowModel& m_model;
    int m_rows = 0;
    std::atomic<bool> m_cleared{false};
    std::atomic<int> m_firstInserted{INT_MAX};
};

class MessageListView : public QTableView {
public:
    explicit MessageListView(QWidget* parent = nullptr);
    void SetRowHeight(int pixels);
    // Scrolls the content by pixels, against the rows as they are now.
    void ScrollBy(int dx, int dy);
};

}  // namespace wren

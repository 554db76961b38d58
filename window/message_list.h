#pragma once
// The message list: a list model over the window model's lines, so that the lines are kept once
// and only the rows on screen are ever read, and a report-style view of it: one column, no header,
// rows of one fixed height, scrolled by pixels. The view is a table with its headers hidden: it
// keeps row positions as fixed-size sections, so appending rows and scrolling to them stays cheap
// with 100,000 rows (a QListView lays every row out again after each insertion, which took
// milliseconds per repaint at that size).
//
// The column is as wide as the list, or as the widest line when that is wider (then, and only
// then, the list scrolls sideways): no line is cut. New lines keep the end in view while the user
// has it in view; scrolled back to read, the user keeps the place until scrolling to the end again.
// Tab and Shift+Tab leave the list, as they leave every other control.
//
// Threads: Note is called by the window model's listener on whichever thread changed the list; all
// else runs on the GUI thread. Sync brings the rows up to date with what the window model holds.
#include <QAbstractListModel>
#include <QTableView>
#include <atomic>
#include <climits>

#include "app/window_model.h"

namespace wren {

class MessageListModel : public QAbstractListModel {
public:
    explicit MessageListModel(WindowModel& model, QObject* parent = nullptr);

    // Any thread: remembers what changed, for the next Sync.
    void Note(WindowModel::Change change, int index);
    struct Synced {
        bool replaced = false;  // the list was cleared: every row is new
        int firstChanged = -1;  // the first row whose text is new, or -1
    };
    // GUI thread: brings the rows up to date with the window model.
    Synced Sync();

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
    // Whether the last row is in view: call before new rows come, to know whether to follow them.
    bool AtEnd();
    // Rows from first on are new (or changed): the column widens for them, and with follow the
    // view moves to the end. replaced: the rows were all replaced, the widest line is forgotten.
    void RowsChanged(int first, bool replaced, bool follow);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitColumn();

    int m_widest = 0;  // the widest line's text, pixels
};

}  // namespace wren

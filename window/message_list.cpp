/*
 * Shows the window model's list lines as a one-column table that can stay scrolled to its newest
 * line. Note only leaves marks in two atomics, so the thread that changed the list can call it;
 * Sync later turns the marks into Qt's row signals and reports the first row to measure again.
 * RowsChanged then widens the column and scrolls. Ask AtEnd before Sync, because new rows raise
 * the scroll maximum.
 */
#include "window/message_list.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

namespace wren {

MessageListModel::MessageListModel(WindowModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model) {}

void MessageListModel::Note(WindowModel::Change change, int index) {
    if (change == WindowModel::Change::ListClear) {
        m_cleared.store(true);
    } else if (change == WindowModel::Change::ListInsert) {
        // Keeps the smallest index noted since the last Sync; a failed exchange reloads first, so
        // the loop stops once another thread has stored a lower one.
        int first = m_firstInserted.load();
        while (index < first && !m_firstInserted.compare_exchange_weak(first, index)) {
        }
    }
}

MessageListModel::Synced MessageListModel::Sync() {
    // The marks are taken before the count is read, so a change noted in between stays marked for
    // the next Sync.
    const bool cleared = m_cleared.exchange(false);
    const int first = m_firstInserted.exchange(INT_MAX);
    const int count = m_model.GetListCount();
    // A clear that lands after the marks were taken shows only as a smaller count, which needs a
    // reset as well.
    if (cleared || count < m_rows) {
        beginResetModel();
        m_rows = count;
        endResetModel();
        return {true, 0};
    }
    const int old = m_rows;
    if (count > old) {
        beginInsertRows(QModelIndex(), old, count - 1);
        m_rows = count;
        endInsertRows();
    }
    // A line inserted above the end moved the ones below it down.
    if (first < old) Q_EMIT dataChanged(index(first), index(old - 1), {Qt::DisplayRole});
    // With 10 rows known, 12 now and an insert at 3, rows 10 and 11 are added, 3 to 9 redrawn and
    // 3 returned; a plain append returns 10, no change -1.
    if (first < old) return {false, first};
    return {false, count > old ? old : -1};
}

// Answers with the rows announced so far, not the live count, which may already be ahead of what
// the views were told.
int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows) return {};
    if (role == Qt::DisplayRole) return DisplayText(m_model.ListLine(index.row()));
    return {};
}

// Maps each byte to one Latin-1 character, so "A\tB\r\n" becomes "A.B".
QString MessageListModel::DisplayText(const std::string& record) {
    size_t end = record.size();
    while (end > 0 && (record[end - 1] == '\r' || record[end - 1] == '\n')) --end;
    QString text(static_cast<qsizetype>(end), Qt::Uninitialized);
    for (size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(record[i]);
        text[static_cast<qsizetype>(i)] = (byte < 0x20 || byte == 0x7F) ? QChar(u'.') : QChar(byte);
    }
    return text;
}

MessageListView::MessageListView(QWidget* parent) : QTableView(parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    setTabKeyNavigation(false);
}

void MessageListView::SetRowHeight(int pixels) {
    verticalHeader()->setMinimumSectionSize(pixels);
    verticalHeader()->setDefaultSectionSize(pixels);
}

bool MessageListView::AtEnd() {
    // Rows inserted a moment ago are laid out when the event loop comes round; the scroll range
    // must count them now.
    executeDelayedItemsLayout();
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void MessageListView::RowsChanged(int first, bool replaced, bool follow) {
    if (replaced) m_widest = 0;
    const QFontMetrics metrics(font());
    const int rows = model()->rowCount();
    // Only rows from first on are measured; m_widest never shrinks until the list is replaced.
    for (int row = std::max(first, 0); row < rows; ++row) {
        m_widest =
            std::max(m_widest, metrics.horizontalAdvance(model()->index(row, 0).data().toString()));
    }
    // Column and layout come first, so that the scroll bars' ranges are current when their values
    // are set.
    FitColumn();
    executeDelayedItemsLayout();
    if (replaced) horizontalScrollBar()->setValue(0);
    // A list that starts over is followed from its start.
    if (replaced || follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MessageListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitColumn();
}

void MessageListView::FitColumn() {
    // The text's margins inside its cell, as the style draws an item.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // Fills the viewport at least: with 6 pixels of margins, a 400 pixel text in a 300 pixel
    // viewport gives 408 and a horizontal scroll range.
    const int width = std::max(viewport()->width(), m_widest + margins + 2);
    if (columnWidth(0) != width) setColumnWidth(0, width);
}

}  // namespace wren

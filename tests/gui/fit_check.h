/*
 * Walks a widget and its descendants and compares the pixels each text needs with those it has. A
 * widget is tried as status line, label, button and group box in that order, and the first match
 * settles how it is measured. Each shortfall becomes one line of the result, so an empty result
 * means nothing was found cut. The window must be shown and laid out before the call, because
 * hidden widgets are skipped.
 */
#pragma once
// Whether every text a person reads in a window has the room it needs: the visible labels,
// buttons, check boxes and group box titles under a widget, measured with their own fonts.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QWidget>
#include <string>
#include <vector>

#include "window/status_line.h"

namespace wren::test {

// "class 'text': needs N px, has M px" for each text under root that would be cut.
inline std::vector<std::string> CutTexts(QWidget& root) {
    std::vector<std::string> cut;
    auto say = [&cut](const QWidget* w, const QString& text, int need, int has, const char* way) {
        cut.push_back(std::string(w->metaObject()->className()) + " '" + text.toStdString() +
                      "': needs " + std::to_string(need) + " px " + way + ", has " +
                      std::to_string(has));
    };
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren gives descendants only, so the root is added by hand.
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
        if (!w->isVisible()) continue;
        if (auto* status = dynamic_cast<StatusLine*>(w)) {
            // The line knows itself whether it was shortened; no needed width is worked out, so 0
            // is reported.
            if (status->Elided()) say(w, status->WholeText(), 0, status->width(), "(ellipsis)");
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Plain font metrics would count the tags of rich text as letters.
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                              -label->margin(), -label->margin());
            if (label->wordWrap()) {
                // Wrapped text adapts to the width, so only the height it takes at the present
                // width can fall short.
                const int need = label->heightForWidth(label->width());
                if (need > label->height()) say(w, label->text(), need, label->height(), "down");
                continue;
            }
            const QFontMetrics metrics(label->font());
            // horizontalAdvance does not break at newlines, so each line is measured alone.
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                const int need = metrics.horizontalAdvance(line);
                if (need > room.width()) say(w, line, need, room.width(), "across");
            }
            // Three lines of 16 px need 48 px.
            const int tall = metrics.height() * static_cast<int>(lines.size());
            if (tall > room.height()) say(w, label->text(), tall, room.height(), "down");
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            // The hint covers the frame and any indicator beside the text, which the text's own
            // width would miss.
            const QSize need = button->sizeHint();
            if (need.width() > button->width()) {
                say(w, button->text(), need.width(), button->width(), "across");
            }
            // Only the font's height is asked for: a button lower than its hint can still show its
            // text whole.
            const int tall = button->fontMetrics().height();
            if (tall > button->height()) say(w, button->text(), tall, button->height(), "down");
            continue;
        }
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // The margin is counted on both sides: a 100 px title with a margin of 9 needs 118 px.
            const int need = group->fontMetrics().horizontalAdvance(group->title()) +
                             2 * group->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
            if (need > group->width()) say(w, group->title(), need, group->width(), "across");
        }
    }
    return cut;
}

}  // namespace wren::test

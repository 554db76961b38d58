/*
 * Breaks a label's text into the lines its height holds and keeps the uncut text beside what is
 * shown. A new text, a resize and a font change all lead to Fit, which lays the text out again
 * through FitText. LinesNeeded runs the same layout but leaves the label as it is.
 */
#include "window/status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

namespace wren {

QString FitText(const QString& text, const QFont& font, int width, int maxLines, bool* elided) {
    *elided = false;
    if (text.isEmpty() || width <= 0) return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how much text this line takes, and so where the next one starts.
        line.setLineWidth(width);
        if (i == maxLines - 1) {
            // The last line that fits takes the rest, cut short where it is too long.
            const QString rest = text.mid(line.textStart());
            const QString shown = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            *elided = shown != rest;
            lines << shown;
            break;
        }
        // The line's length includes the space at the break; trimmed drops it.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void StatusLine::SetWholeText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    Fit();
}

int StatusLine::LineCapacity() const {
    // A height of 50 with a spacing of 16 gives 3; a height of 10 gives 0, raised to 1 so that
    // FitText still has a last line to cut short.
    return std::max(1, contentsRect().height() / fontMetrics().lineSpacing());
}

int StatusLine::LinesNeeded(int width, int maxLines) const {
    bool elided = false;
    const QString lines = FitText(m_text, font(), width, maxLines, &elided);
    return m_text.isEmpty() ? 0 : static_cast<int>(lines.count(QLatin1Char('\n'))) + 1;
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Fit();
}

void StatusLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) Fit();
}

void StatusLine::Fit() {
    setText(FitText(m_text, font(), contentsRect().width(), LineCapacity(), &m_elided));
    setToolTip(m_elided ? m_text : QString());
}

}  // namespace wren

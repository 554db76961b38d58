#pragma once
// The status line: the whole text, broken into as many lines as its place holds (between words
// where it can); when even those are not enough the last one ends in an ellipsis and the whole
// text is the tooltip, so nothing is ever lost to a cut a person cannot see.
//
// Threads: GUI thread only.
#include <QLabel>
#include <QString>

namespace wren {

// text laid out in lines of at most width pixels in font, at most maxLines of them; the lines
// joined by line feeds. *elided tells whether the text went on beyond the last line.
QString FitText(const QString& text, const QFont& font, int width, int maxLines, bool* elided);

class StatusLine : public QLabel {
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetWholeText(const QString& text);
    const QString& WholeText() const { return m_text; }
    bool Elided() const { return m_elided; }
    // How many lines of text its height holds (at least one).
    int LineCapacity() const;
    // How many lines its text takes, whole, at width pixels across (at most maxLines).
    int LinesNeeded(int width, int maxLines) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString m_text;
    bool m_elided = false;
};

}  // namespace wren

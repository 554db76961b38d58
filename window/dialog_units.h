#pragma once
// Dialog units to pixels: a quarter of the font's average character width across, an eighth of
// its height down, so the template keeps its proportions with any font.
#include <QFont>
#include <QRect>

namespace wren {

struct DialogUnits {
    int charWidth = 0;   // average character width, pixels
    int charHeight = 0;  // font height, pixels

    static DialogUnits For(const QFont& font);
    int X(int units) const { return (units * charWidth + 2) / 4; }
    int Y(int units) const { return (units * charHeight + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }
};

}  // namespace wren

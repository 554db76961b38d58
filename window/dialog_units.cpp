#include "window/dialog_units.h"

#include <QFontMetrics>

namespace wren {

DialogUnits DialogUnits::For(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average over the 52 letters, rounded, as dialog base units are measured.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

}  // namespace wren

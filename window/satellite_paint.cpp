/*
 * Gives each satellite system its colour, letter, glyph and drawn shape, for use by the bars, the
 * plot and the legend. Colours and shapes are chosen by a switch, which falls back on the GPS look
 * for a value it doesn't list. Letters and glyphs are picked by the enum's numeric value, so both
 * tables must keep the order of the enumerators.
 */
#include "window/satellite_paint.h"

#include <QPolygonF>
#include <cmath>
#include <numbers>

namespace wren {

QColor SystemColour(Constellation system) {
    // Mid tones: dark enough on white, light enough on a dark window.
    switch (system) {
        case Constellation::Gps:
            return QColor(0x2f, 0x80, 0xed);
        case Constellation::Glonass:
            return QColor(0xe0, 0x4f, 0x4f);
        case Constellation::Galileo:
            return QColor(0x2e, 0xa0, 0x5a);
        case Constellation::Beidou:
            return QColor(0xe0, 0x8a, 0x1e);
        case Constellation::Qzss:
            return QColor(0x9b, 0x59, 0xd0);
        case Constellation::Navic:
            return QColor(0x1a, 0xa8, 0xa8);
        case Constellation::Sbas:
            return QColor(0x8a, 0x8a, 0x8a);
    }
    return QColor(0x2f, 0x80, 0xed);
}

QColor SatelliteFill(const SatelliteInView& sat) {
    QColor colour = SystemColour(sat.system);
    // An alpha of 90 out of 255 lets about 35 percent of the colour through, so the hue still
    // tells the system.
    if (!sat.used) colour.setAlpha(90);
    return colour;
}

QFont NumberFont(const QFont& base) {
    QFont font = base;
    // A base font of 10 points gives numbers of 8 points.
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

QString SystemLetter(Constellation system) {
    // Value 0 picks "G", value 1 "R" and so on; a new system needs its letter at its own index
    // here and its glyph in MarkerGlyph.
    static const char kLetters[] = "GRECJIS";
    return QString(QChar::fromLatin1(kLetters[static_cast<int>(system)]));
}

namespace {

// A regular polygon of n corners on a circle of radius r, the first at angle start (degrees,
// clockwise from up).
QPolygonF Regular(const QPointF& at, double r, int n, double start) {
    QPolygonF polygon;
    for (int i = 0; i < n; ++i) {
        // With n = 4 and start = 0 the angles are 0, 90, 180 and 270 degrees: corners up, right,
        // down and left, a diamond. The cosine is subtracted because y grows downwards on the
        // screen.
        const double a = (start + 360.0 * i / n) * std::numbers::pi / 180.0;
        polygon << QPointF(at.x() + r * std::sin(a), at.y() - r * std::cos(a));
    }
    return polygon;
}

}  // namespace

QString MarkerGlyph(Constellation system) {
    // Each of these glyphs is a single UTF-16 unit, so one index picks one whole glyph.
    static const char16_t kGlyphs[] = u"\u25cf\u25a0\u25c6\u25b2\u25bc\u2b22\u271a";
    return QString(QChar(kGlyphs[static_cast<int>(system)]));
}

void DrawMarker(QPainter& painter, Constellation system, const QPointF& at, double r) {
    switch (system) {
        case Constellation::Gps:
            painter.drawEllipse(at, r, r);
            return;
        case Constellation::Glonass:
            // The factors in this switch keep most shapes near the circle's area of 3.14 r
            // squared: the square has 3.24, the diamond 2.88 and the hexagon 3.14. The corners of
            // the polygons therefore reach somewhat beyond r.
            painter.drawRect(QRectF(at.x() - r * 0.9, at.y() - r * 0.9, r * 1.8, r * 1.8));
            return;
        case Constellation::Galileo:
            painter.drawPolygon(Regular(at, r * 1.2, 4, 0));
            return;
        case Constellation::Beidou:
            painter.drawPolygon(Regular(at, r * 1.25, 3, 0));
            return;
        case Constellation::Qzss:
            // Starting at 180 degrees puts the first corner at the bottom, which turns the
            // triangle upside down.
            painter.drawPolygon(Regular(at, r * 1.25, 3, 180));
            return;
        case Constellation::Navic:
            painter.drawPolygon(Regular(at, r * 1.1, 6, 0));
            return;
        case Constellation::Sbas:
            // The cross's twelve corners, clockwise from the top left of the upper arm; each arm
            // is 0.7 r wide and reaches r from the centre.
            painter.drawPolygon(QPolygonF(
                {QPointF(at.x() - r * 0.35, at.y() - r), QPointF(at.x() + r * 0.35, at.y() - r),
                 QPointF(at.x() + r * 0.35, at.y() - r * 0.35),
                 QPointF(at.x() + r, at.y() - r * 0.35), QPointF(at.x() + r, at.y() + r * 0.35),
                 QPointF(at.x() + r * 0.35, at.y() + r * 0.35),
                 QPointF(at.x() + r * 0.35, at.y() + r), QPointF(at.x() - r * 0.35, at.y() + r),
                 QPointF(at.x() - r * 0.35, at.y() + r * 0.35),
                 QPointF(at.x() - r, at.y() + r * 0.35), QPointF(at.x() - r, at.y() - r * 0.35),
                 QPointF(at.x() - r * 0.35, at.y() - r * 0.35)}));
            return;
    }
    painter.drawEllipse(at, r, r);
}

}  // namespace wren

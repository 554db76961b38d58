/*
 * Turns a satellite's system and fix state into a fill, a letter and a font size. SatelliteFill
 * takes its hue from SystemColour and changes only the opacity, so both share one palette; nothing
 * here holds state.
 */
#include "app/qt/satellite_paint.h"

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
    // Alpha 90 of 255 is about 35 % opacity: the satellite fades but its hue still tells the
    // system.
    if (!sat.used) colour.setAlpha(90);
    return colour;
}

QFont NumberFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

QString SystemLetter(Constellation system) {
    // Indexed by the enumerator's value, so the letters must stay in the order of Constellation.
    static const char kLetters[] = "GRECJIS";
    return QString(QChar::fromLatin1(kLetters[static_cast<int>(system)]));
}

}  // namespace wren

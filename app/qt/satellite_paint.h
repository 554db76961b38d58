#pragma once
// What the signal bars and the sky plot share: a colour for each system that reads on light and
// dark palettes, filled where the satellite is in the fix and faint where it is not, and the
// smaller font of their numbers.
#include <QColor>
#include <QFont>
#include <QPalette>

#include "receiver/nmea_state.h"

namespace wren {

QColor SystemColour(Constellation system);
// The fill of a satellite: its system's colour, faint when not in the fix.
QColor SatelliteFill(const SatelliteInView& sat);
QFont NumberFont(const QFont& base);
// "G" for GPS, "R" GLONASS, "E" Galileo, "C" BeiDou, "J" QZSS, "I" NavIC, "S" SBAS.
QString SystemLetter(Constellation system);

}  // namespace wren

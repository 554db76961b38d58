#pragma once
// What the signal bars and the sky plot share: a colour for each system that reads on light and
// dark palettes, filled where the satellite is in the fix and faint where it is not, and the
// smaller font of their numbers.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPointF>

#include "receiver/nmea_state.h"

namespace wren {

QColor SystemColour(Constellation system);
// The fill of a satellite: its system's colour, faint when not in the fix.
QColor SatelliteFill(const SatelliteInView& sat);
QFont NumberFont(const QFont& base);
// "G" for GPS, "R" GLONASS, "E" Galileo, "C" BeiDou, "J" QZSS, "I" NavIC, "S" SBAS.
QString SystemLetter(Constellation system);
// A satellite's marker of half-size r at the painter's pen and brush: one shape a system (circle,
// square, diamond, triangle up, triangle down, hexagon, cross), so systems part without colour.
// The marker's shape as a character, for the legend.
QString MarkerGlyph(Constellation system);
void DrawMarker(QPainter& painter, Constellation system, const QPointF& at, double r);

}  // namespace wren

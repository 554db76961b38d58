/*
 * Draws the satellites in view in two ways, as bars of signal strength and as a plot of the sky.
 * The base class keeps the list: SetSatellites stores it, notes whether it mixes systems, builds
 * the accessible description from the subclass's Describe and asks for a repaint. Its paintEvent
 * then calls the subclass's Draw and adds the focus frame. Both Draw methods work out their layout
 * from the current size and font on each paint, so a resize needs no stored geometry to be
 * renewed.
 */
#include "window/satellite_widgets.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "app/receiver_view_text.h"
#include "window/satellite_paint.h"
#include "window/shown_text.h"

namespace wren {

namespace {

constexpr int kBarRows = 2;  // up to this many rows of bars; narrower bars beyond
constexpr int kBarGapPixels = 2;
constexpr int kBarRowLines = 4;  // a row of bars is this many text lines high

// Made from the palette's text colour with a low alpha, so the lines stay faint on light and dark
// windows alike.
QColor Faint(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlpha(70);
    return colour;
}

}  // namespace

SatelliteWidget::SatelliteWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void SatelliteWidget::SetSatellites(std::span<const SatelliteInView> satellites) {
    // This form of equal compares the lengths too, so a list that only grew or shrank counts as
    // changed. An equal list costs neither a repaint nor a new accessible description.
    if (std::equal(satellites.begin(), satellites.end(), m_satellites.begin(),
                   m_satellites.end())) {
        return;
    }
    m_satellites.assign(satellites.begin(), satellites.end());
    // front() is read only inside the test, which doesn't run for an empty list; no satellites
    // therefore count as not mixed.
    m_mixed = std::any_of(m_satellites.begin(), m_satellites.end(), [&](const auto& sat) {
        return sat.system != m_satellites.front().system;
    });
    QStringList described;
    for (const SatelliteInView& sat : m_satellites) described << ShownText(Describe(sat));
    setAccessibleDescription(described.isEmpty() ? tr("no satellites in view")
                                                 : described.join(QStringLiteral("; ")));
    update();
}

// With one system in view satellite 5 is "5"; as soon as a second system appears it becomes "G5"
// for GPS, since the number alone would no longer tell the system.
QString SatelliteWidget::Label(const SatelliteInView& sat) const {
    const QString number = QString::number(sat.number);
    return m_mixed ? SystemLetter(sat.system) + number : number;
}

void SatelliteWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter);
    // The frame comes after Draw, so it lies on top of the drawing.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

SignalBars::SignalBars(QWidget* parent) : SatelliteWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int SignalBars::RowHeight() const {
    return fontMetrics().height() * kBarRowLines;
}

// Room for both rows is asked for even when one is enough, so the height stays the same as
// satellites come and go. Draw divides its area by kBarRows to match.
QSize SignalBars::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 40, RowHeight() * kBarRows};
}

QSize SignalBars::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 20, RowHeight() * kBarRows};
}

void SignalBars::Draw(QPainter& painter) {
    const QFont numberFont = NumberFont(font());
    const QFontMetrics numbers(numberFont);
    const int labelHeight = numbers.height();
    const auto& sats = Satellites();
    const int count = static_cast<int>(sats.size());
    const QRect area = rect().adjusted(2, 2, -2, -2);
    // Besides leaving a bare base line, this return protects the divisions below: with no
    // satellites rows would be 0.
    if (count == 0) {
        painter.setPen(Faint(palette()));
        painter.drawLine(area.left(), area.top() + RowHeight() - labelHeight, area.right(),
                         area.top() + RowHeight() - labelHeight);
        return;
    }
    // As many to a row as their labels allow; further rows, then narrower bars.
    const int slotWanted = numbers.horizontalAdvance(QStringLiteral("000")) + kBarGapPixels;
    // Example with an area 200 wide and slots of 20: 10 fit in a row. 15 satellites then make 2
    // rows of at most 8, in slots of 25. 30 satellites would need 3 rows but get 2 of 15, in slots
    // of 13.
    int perRow = std::max(1, area.width() / slotWanted);
    const int rows = std::min(kBarRows, (count + perRow - 1) / perRow);
    perRow = (count + rows - 1) / rows;  // rows of even length
    const int slot = std::max(1, area.width() / perRow);
    const int rowHeight = area.height() / kBarRows;
    const int barRoom = rowHeight - labelHeight - 2;
    painter.setFont(numberFont);
    for (int i = 0; i < count; ++i) {
        const SatelliteInView& sat = sats[static_cast<size_t>(i)];
        const int row = i / perRow;
        const int x = area.left() + (i % perRow) * slot;
        // The base line lies above the bottom of the row by the label's height and two pixels,
        // which leaves the number its place under the bar.
        const int base = area.top() + row * rowHeight + barRoom;
        const int snr = sat.snr ? std::clamp<int>(*sat.snr, 0, kFullScaleDbHz) : 0;
        // A reported strength of 0 still gets 2 pixels, which sets it apart from no report at all,
        // with height 0. Half of full scale fills half of barRoom; multiplying before dividing
        // keeps the integer division from dropping the fraction too early.
        const int height = std::max(sat.snr ? 2 : 0, barRoom * snr / kFullScaleDbHz);
        const QRect bar(x + kBarGapPixels / 2, base - height, slot - kBarGapPixels, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SatelliteFill(sat));
        painter.drawRect(bar);
        if (!sat.used) {
            painter.setPen(SystemColour(sat.system));
            painter.setBrush(Qt::NoBrush);
            // A rectangle drawn with a pen comes out one pixel wider and higher than its size, so
            // the outline is made one smaller to stay on the bar's edge.
            painter.drawRect(bar.adjusted(0, 0, -1, -1));
        }
        painter.setPen(Faint(palette()));
        painter.drawLine(x, base, x + slot - 1, base);
        // Under a bar the number alone: the colour tells the system.
        const QString label = QString::number(sat.number);
        // In slots too narrow for its number a bar goes without one, rather than running into its
        // neighbour's.
        if (numbers.horizontalAdvance(label) <= slot) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(x, base + 1, slot, labelHeight), Qt::AlignCenter, label);
        }
    }
}

std::string SignalBars::Describe(const SatelliteInView& sat) const {
    return SatelliteSignalText(sat);
}

SkyPlot::SkyPlot(QWidget* parent) : SatelliteWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize SkyPlot::sizeHint() const {
    // Nine text lines each way: a font 16 pixels high gives a square of 144.
    const int side = fontMetrics().height() * 9;
    return {side, side};
}

void SkyPlot::Draw(QPainter& painter) {
    const QFontMetrics metrics = fontMetrics();
    // One text line is kept free all round for the compass letters; a widget with no room left
    // inside that margin draws nothing.
    const int margin = metrics.height();
    const int side = std::min(width(), height()) - 2 * margin;
    if (side <= 0) return;
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = side / 2.0;
    const QColor text = palette().color(QPalette::WindowText);

    // The horizon, 30° and 60° of elevation, and the north-south and east-west lines.
    painter.setPen(QPen(Faint(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < 3; ++ring) {
        // The radii are the whole, two thirds and one third of the plot, which is where the
        // satellite formula below puts elevations of 0, 30 and 60 degrees.
        const double r = radius * (3 - ring) / 3.0;
        painter.drawEllipse(centre, r, r);
    }
    painter.drawLine(QPointF(centre.x(), centre.y() - radius),
                     QPointF(centre.x(), centre.y() + radius));
    painter.drawLine(QPointF(centre.x() - radius, centre.y()),
                     QPointF(centre.x() + radius, centre.y()));
    painter.setPen(text);
    const struct {
        QString name;
        double dx, dy;
    } kPoints[] = {{tr("N", "compass point: north"), 0, -1},
                   {tr("E", "compass point: east"), 1, 0},
                   {tr("S", "compass point: south"), 0, 1},
                   {tr("W", "compass point: west"), -1, 0}};
    std::vector<QRectF> compass;
    for (const auto& p : kPoints) {
        // Half a margin beyond the horizon centres each letter in the free border. The boxes are
        // kept so that satellite numbers can avoid them.
        const QPointF at(centre.x() + p.dx * (radius + margin / 2.0),
                         centre.y() + p.dy * (radius + margin / 2.0));
        const QRectF box(at.x() - margin / 2.0, at.y() - margin / 2.0, margin, margin);
        painter.drawText(box, Qt::AlignCenter, p.name);
        compass.push_back(box);
    }

    const QFont numberFont = NumberFont(font());
    const QFontMetrics numbers(numberFont);
    painter.setFont(numberFont);
    const double dot = std::max(3.0, numbers.height() / 3.0);
    std::vector<std::pair<QPointF, const SatelliteInView*>> placed;
    std::vector<QRectF> markers;
    // All markers are drawn in this first pass, so the second can test each number against every
    // marker, including those of later satellites.
    for (const SatelliteInView& sat : Satellites()) {
        // Without both angles there is no place to draw at; such a satellite is still named in the
        // accessible description.
        if (!sat.elevation || !sat.azimuth) continue;
        // The zenith is the centre and the horizon the rim. Elevation 30 and azimuth 90 give r =
        // 60/90 of the radius, sine 1 and cosine 0: two thirds of the way from the centre towards
        // E.
        const double r = radius * (90 - *sat.elevation) / 90.0;
        const double angle = *sat.azimuth * std::numbers::pi / 180.0;
        const QPointF at(centre.x() + r * std::sin(angle), centre.y() - r * std::cos(angle));
        painter.setPen(QPen(SystemColour(sat.system), 1.5));
        // A satellite without a signal report is a hollow outline; one with a report is filled,
        // faintly when it isn't used.
        painter.setBrush(sat.snr ? QBrush(SatelliteFill(sat)) : QBrush(Qt::NoBrush));
        DrawMarker(painter, sat.system, at, dot);
        // placed and markers grow together, so one index means the same satellite in both; the
        // number pass relies on this. The pointers refer to the stored list, which Draw doesn't
        // change.
        placed.emplace_back(at, &sat);
        markers.emplace_back(at.x() - dot, at.y() - dot, 2 * dot, 2 * dot);
    }
    // Each number goes right of its marker, else left, below or above: wherever it stays inside
    // the plot and covers no other marker, no compass letter and no number placed before it. A
    // crowded sky leaves a number out rather than print one over another: the bars and the
    // accessible text still name every satellite.
    std::vector<QRectF> taken = compass;
    const QRectF inside = rect();
    painter.setPen(text);
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto& [at, sat] = placed[i];
        const QString label = Label(*sat);
        const double w = numbers.horizontalAdvance(label);
        const double h = numbers.height();
        const QRectF sides[] = {
            {at.x() + dot + 1, at.y() - h / 2, w, h},
            {at.x() - dot - 1 - w, at.y() - h / 2, w, h},
            {at.x() - w / 2, at.y() + dot, w, h},
            {at.x() - w / 2, at.y() - dot - h, w, h},
        };
        for (const QRectF& side : sides) {
            auto covers = [&](const QRectF& other) { return other.intersects(side); };
            bool free = inside.contains(side) && std::none_of(taken.begin(), taken.end(), covers);
            for (size_t j = 0; free && j < markers.size(); ++j) {
                // The satellite's own marker is left out of the test, because the boxes below and
                // above it start right at its edge.
                free = j == i || !markers[j].intersects(side);
            }
            if (free) {
                // A placed number blocks its area for those that follow, so where space is short
                // the satellites earlier in the list keep their numbers.
                taken.push_back(side);
                painter.drawText(side, Qt::AlignCenter, label);
                break;
            }
        }
    }
}

std::string SkyPlot::Describe(const SatelliteInView& sat) const {
    return SatellitePlaceText(sat);
}

}  // namespace wren

/*
 * Draws a single tile of the station window from a StationTile handed to Show, which fills the
 * labels and the bar and picks the background that paintEvent later lays down. The view keeps no
 * link to that tile: what it shows stays until the next Show, so the elapsed time moves on only
 * when the owner calls again. Cut-off texts stay whole in the tooltips, where State and Detail
 * read them back. Mouse and keyboard both end in the m_open callback given to the constructor.
 */
#include "window/station_tile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/receiver_view_text.h"
#include "session/station_text.h"
#include "window/shown_text.h"

namespace wren {

namespace {

// A flash outranks the phase's pale colour; without one the phase decides. Phases not named here,
// such as Writing, keep the palette's plain base colour.
QColor PhaseColour(const StationTile& tile, bool flash, const QPalette& palette) {
    if (flash && tile.flash == StationTile::Flash::Done) return QColor(0x6c, 0xd0, 0x6c);
    if (flash && tile.flash == StationTile::Flash::Failed) return QColor(0xe8, 0x5c, 0x5c);
    switch (tile.state.phase) {
        case StationPhase::Done:
            return QColor(0xdc, 0xf2, 0xdc);
        case StationPhase::Failed:
            return QColor(0xf8, 0xdc, 0xdc);
        case StationPhase::Waiting:
            return palette.color(QPalette::Window);
        default:
            return palette.color(QPalette::Base);
    }
}

}  // namespace

QString ElapsedText(double seconds) {
    // Fractions are cut and a negative time counts as zero: 75.9 becomes 75 and reads "1:15".
    // Minutes are not folded into hours.
    const long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
    const QLocale locale;
    const QString seconds2 =
        locale.toString(whole % 60).rightJustified(2, locale.zeroDigit().at(0));
    return QStringLiteral("%1:%2").arg(locale.toString(whole / 60), seconds2);
}

StationTileView::StationTileView(QWidget* parent, std::function<void()> open)
    : QFrame(parent), m_open(std::move(open)) {
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kTileWidth, kTileHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_state = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setMaximumHeight(14);
    m_bar->setTextVisible(false);
    m_detail = new QLabel(this);
    for (QLabel* label : {m_title, m_state, m_detail}) {
        label->setTextFormat(Qt::PlainText);
        // Lets the layout make a label narrower than its text, so a long title cannot ask for more
        // room than the fixed tile has.
        label->setMinimumWidth(1);
        layout->addWidget(label);
    }
    // The labels took places 0 to 2; going in at 2 puts the bar between the state and the detail.
    layout->insertWidget(2, m_bar);
    layout->addStretch();
}

void StationTileView::Show(const StationTile& tile, StationTile::Clock::time_point now,
                           bool flash) {
    m_title->setText(ShownText(tile.title));
    const QString state = ShownText(StationPhaseText(tile.state));
    // One line: a long cause ends in an ellipsis, and the whole of it is the tooltip.
    m_state->setText(m_state->fontMetrics().elidedText(state, Qt::ElideRight, kTileWidth - 16));
    m_state->setToolTip(state);
    const bool writing = tile.state.phase == StationPhase::Writing;
    m_bar->setVisible(writing);
    m_bar->setValue(tile.state.percent);
    QString detail;
    if (tile.state.phase != StationPhase::Waiting) {
        detail = ElapsedText(tile.Elapsed(now));
        if (!tile.image.empty()) detail += QStringLiteral("  ") + ShownText(tile.image);
    }
    m_detail->setText(m_detail->fontMetrics().elidedText(detail, Qt::ElideRight, kTileWidth - 16));
    m_detail->setToolTip(detail);
    // Kept for Flashing(), by which the window knows that this tile needs another Show once the
    // flash is over.
    m_flashing = flash && tile.flash != StationTile::Flash::None;
    m_fill = PhaseColour(tile, m_flashing, palette());
    setAccessibleName(tr("%1: %2", "a tile's position and state").arg(m_title->text(), state));
    update();
}

QString StationTileView::Title() const {
    return m_title->text();
}
QString StationTileView::State() const {
    return m_state->toolTip();
}
QString StationTileView::Detail() const {
    return m_detail->toolTip();
}
int StationTileView::Percent() const {
    return m_bar->value();
}
bool StationTileView::BarShown() const {
    // isHidden() rather than isVisible(), so the answer does not depend on the window itself being
    // on screen.
    return !m_bar->isHidden();
}

void StationTileView::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of the button outside the tile cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_open();
    }
    QFrame::mouseReleaseEvent(event);
}

void StationTileView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        m_open();
        return;
    }
    QFrame::keyPressEvent(event);
}

void StationTileView::paintEvent(QPaintEvent* event) {
    {
        // This painter has to end before QFrame::paintEvent opens its own, as a widget takes one
        // active painter at a time; hence the inner block.
        QPainter painter(this);
        painter.fillRect(rect(), m_fill.isValid() ? m_fill : palette().color(QPalette::Base));
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRect(rect().adjusted(1, 1, -1, -1));
        }
    }
    QFrame::paintEvent(event);
}

}  // namespace wren

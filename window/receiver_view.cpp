/*
 * Lays out text fields and two satellite drawings and fills them all from one snapshot. Show gets
 * each text from the shared text functions and passes it to a label only when it differs from what
 * is there; with nothing decoded it goes through Clear and then puts its own badge over the one
 * Clear has set. Clear also gives the view its first state, at the end of the constructor.
 * SetBadge keeps the last tone in m_tone, so the badge's palette is rebuilt only when the tone
 * changes.
 */
#include "window/receiver_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "window/satellite_paint.h"
#include "window/satellite_widgets.h"
#include "window/shown_text.h"

namespace wren {

namespace {

constexpr int kViewWidthChars = 56;  // a date and time, or a position, beside the sky plot

// Makes a label that can be selected, copied and reached with Tab. The focus policy is set after
// the interaction flags because setting those flags changes the policy as well. Plain text keeps
// Qt from reading a value as markup.
QLabel* Field(QWidget* parent, const QString& accessibleName) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(accessibleName);
    return label;
}

}  // namespace

ReceiverView::ReceiverView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("receiverView"));
    setAccessibleName(tr("Receiver"));
    m_badge = Field(this, tr("Fix"));
    m_badge->setAlignment(Qt::AlignCenter);
    // A label doesn't paint its palette's Window colour by itself; this makes the colour that
    // SetBadge puts there visible.
    m_badge->setAutoFillBackground(true);
    m_counts = Field(this, tr("Satellites used and in view"));
    m_hide = new QPushButton(tr("&Hide"), this);
    // In a dialog an auto-default button can be pressed by Enter from elsewhere; this one must not
    // hide the view that way.
    m_hide->setAutoDefault(false);
    m_hide->setAccessibleName(tr("Hide the receiver view"));
    m_hide->setToolTip(tr("Hide the receiver view (Ctrl+R shows it again)"));
    m_firstFix = Field(this, tr("Time to first fix"));
    m_firstFix->setWordWrap(true);
    m_utc = Field(this, tr("UTC time"));
    m_position = Field(this, tr("Position"));
    m_altitude = Field(this, tr("Altitude"));
    m_dops = Field(this, tr("Dilution of precision"));
    m_legend = new QLabel(this);
    // Rich text, unlike the other fields, because Show builds the legend from coloured spans.
    m_legend->setTextFormat(Qt::RichText);
    m_legend->setWordWrap(true);
    m_legend->setAccessibleName(tr("Systems in view"));
    m_sky = new SkyPlot(this);
    m_sky->setAccessibleName(tr("Sky plot"));
    m_bars = new SignalBars(this);
    m_bars->setAccessibleName(tr("Signal bars"));

    auto* top = new QHBoxLayout;
    top->addWidget(m_badge);
    top->addWidget(m_counts, 1);
    top->addWidget(m_hide);
    auto* fields = new QVBoxLayout;
    for (QLabel* label : {m_utc, m_position, m_altitude, m_dops, m_legend}) {
        fields->addWidget(label);
    }
    fields->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_sky, 0, Qt::AlignTop);
    middle->addLayout(fields, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_firstFix);
    layout->addLayout(middle);
    layout->addWidget(m_bars);
    layout->addStretch(1);
    // The plot's side follows from the font, and the fixed square keeps it from stretching with
    // the layout.
    const int side = m_sky->sizeHint().width();
    m_sky->setFixedSize(side, side);
    // As wide as the widest badge, so the badge keeps its width as the fix comes and goes.
    int badge = 0;
    for (const char* text : {"3D fix DGPS", "No fix", kNoDataText, kNotConnectedText}) {
        badge = std::max(badge, fontMetrics().horizontalAdvance(ShownText(text)));
    }
    m_badge->setMinimumWidth(badge + fontMetrics().averageCharWidth() * 2);
    // Comes last because it writes to the labels and both drawings, which must exist by then.
    Clear();
}

QSize ReceiverView::sizeHint() const {
    // Wider where its words need it (a language longer than English): never cut.
    const int width =
        std::max(fontMetrics().averageCharWidth() * kViewWidthChars, minimumSizeHint().width());
    // With characters 7 pixels wide on average this asks for 56 * 7 = 392 pixels, unless the
    // layout's own minimum is larger.
    return {width, QWidget::sizeHint().height()};
}

void ReceiverView::SetBadge(const QString& text, Tone tone) {
    m_badge->setText(text);
    // A badge of another length in another language widens it rather than being cut.
    const int wanted = fontMetrics().horizontalAdvance(text) + fontMetrics().averageCharWidth() * 2;
    if (m_badge->minimumWidth() < wanted) m_badge->setMinimumWidth(wanted);
    // Text and width are dealt with above this return, since they can change while the tone stays
    // the same.
    if (tone == m_tone) return;
    m_tone = tone;
    // Starts from the view's palette rather than the badge's, so no colour of the previous tone is
    // carried over.
    QPalette palette = this->palette();
    QColor background = palette.color(QPalette::Mid);
    if (tone == Tone::Waiting) background = QColor(0xc0, 0x6a, 0x10);
    if (tone == Tone::Partial) background = QColor(0xb0, 0x8a, 0x00);
    if (tone == Tone::Full) background = QColor(0x2e, 0x8b, 0x3e);
    palette.setColor(QPalette::Window, background);
    // White text goes with the three strong backgrounds; the idle badge keeps the theme's text
    // colour.
    palette.setColor(QPalette::WindowText, tone == Tone::Idle
                                               ? this->palette().color(QPalette::WindowText)
                                               : QColor(Qt::white));
    m_badge->setPalette(palette);
}

void ReceiverView::SetText(QLabel* label, const std::string& text) {
    const QString value = ShownText(text);
    // An unchanged text is left alone, so a repeated snapshot doesn't disturb a selection the user
    // has made in the field.
    if (label->text() != value) label->setText(value);
}

void ReceiverView::Clear() {
    SetBadge(ShownText(kNotConnectedText), Tone::Idle);
    for (QLabel* label : {m_counts, m_firstFix, m_utc, m_position, m_altitude, m_dops, m_legend}) {
        label->clear();
    }
    m_sky->SetSatellites({});
    m_bars->SetSatellites({});
}

void ReceiverView::Show(const ReceiverSnapshot& snap, const UpdateReturn& back) {
    const ReceiverState& state = snap.state;
    if (snap.decoded == 0) {
        Clear();
        // Must follow Clear, which sets the "not connected" badge. The time to first fix is the
        // one field filled here, and only when the count started from a firmware update; otherwise
        // it stays empty.
        SetBadge(ShownText(kNoDataText), Tone::Idle);
        SetText(m_firstFix, snap.since == FixStart::FirmwareUpdate ? FirstFixText(snap, back) : "");
        return;
    }
    Tone tone = Tone::Waiting;
    // Without a valid fix the mode isn't looked at and the tone stays Waiting. A valid 2D fix is
    // Partial, and a valid fix of another mode is Full.
    if (state.fixValid) tone = state.fixMode == FixMode::TwoD ? Tone::Partial : Tone::Full;
    SetBadge(ShownText(FixBadgeText(state)), tone);
    SetText(m_counts, SatelliteCountText(state));
    SetText(m_firstFix, FirstFixText(snap, back));
    SetText(m_utc, UtcText(state));
    const std::string position = PositionText(state);
    SetText(m_position, position);
    const std::string altitude = AltitudeText(state);
    // An empty altitude must leave the whole field empty, not the word "Altitude" without a value.
    const QString shownAltitude =
        altitude.empty() ? QString() : tr("Altitude %1").arg(ShownText(altitude));
    if (m_altitude->text() != shownAltitude) m_altitude->setText(shownAltitude);
    SetText(m_dops, DopText(state));

    // The set gives each system one entry, in the order of the enum's values, whatever order the
    // satellites come in. Two GPS satellites and one Galileo make two entries.
    std::set<Constellation> systems;
    for (const SatelliteInView& sat : state.Satellites()) systems.insert(sat.system);
    QString legend;
    for (Constellation system : systems) {
        // The non-breaking spaces hold a system's glyph, letter and name together, while the plain
        // spaces after the name let the line wrap between systems. The name is escaped because the
        // legend is rich text. Passing the four values in one call replaces them in a single pass,
        // so a percent sign in a value is not taken for a placeholder.
        legend += QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3&nbsp;%4 &nbsp; ")
                      .arg(SystemColour(system).name(), MarkerGlyph(system), SystemLetter(system),
                           ShownText(ConstellationName(system)).toHtmlEscaped());
    }
    if (m_legend->text() != legend) m_legend->setText(legend);
    m_sky->SetSatellites(state.Satellites());
    m_bars->SetSatellites(state.Satellites());
}

QString ReceiverView::Badge() const {
    return m_badge->text();
}
QString ReceiverView::Counts() const {
    return m_counts->text();
}
QString ReceiverView::FirstFix() const {
    return m_firstFix->text();
}
QString ReceiverView::Utc() const {
    return m_utc->text();
}
QString ReceiverView::Position() const {
    return m_position->text();
}
QString ReceiverView::Altitude() const {
    return m_altitude->text();
}
QString ReceiverView::Dops() const {
    return m_dops->text();
}

}  // namespace wren

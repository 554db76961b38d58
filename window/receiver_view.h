#pragma once
// The receiver view beside the message list: the fix badge, satellites used and in view, the
// time to first fix with what it counts from, UTC time, position, altitude, DOPs, the sky plot
// and the signal bars, all from one ReceiverSnapshot. "No data" while the receiver sends nothing
// that decodes; "Not connected", every field empty, when no port is open or its device is gone.
//
// Every element takes Tab focus and has an accessible name; the bars and the sky plot describe
// each satellite in words. GUI thread only.
#include <QCoreApplication>
#include <QWidget>

#include "app/receiver_view_text.h"
#include "receiver/first_fix.h"

class QLabel;
class QPushButton;

namespace wren {

class SignalBars;
class SkyPlot;

class ReceiverView : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(wren::ReceiverView)

public:
    explicit ReceiverView(QWidget* parent);

    // What the receiver reports; a snapshot with nothing decoded shows "No data".
    void Show(const ReceiverSnapshot& snap, const UpdateReturn& back);
    // Not connected: every field empty.
    void Clear();
    // The button that closes the view (the window connects it).
    QPushButton* HideButton() const { return m_hide; }
    QSize sizeHint() const override;

    // Texts and widgets as they stand, for tests and the window's layout.
    QString Badge() const;
    QString Counts() const;
    QString FirstFix() const;
    QString Utc() const;
    QString Position() const;
    QString Altitude() const;
    QString Dops() const;
    SignalBars* Bars() const { return m_bars; }
    SkyPlot* Sky() const { return m_sky; }

private:
    enum class Tone { Idle, Waiting, Partial, Full };
    void SetBadge(const QString& text, Tone tone);
    void SetText(QLabel* label, const std::string& text);

    QLabel* m_badge = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_firstFix = nullptr;
    QLabel* m_utc = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_altitude = nullptr;
    QLabel* m_dops = nullptr;
    QLabel* m_legend = nullptr;
    SkyPlot* m_sky = nullptr;
    SignalBars* m_bars = nullptr;
    QPushButton* m_hide = nullptr;
    Tone m_tone = Tone::Idle;
};

}  // namespace wren

#pragma once
// The dialog's progress bar. While a task has reported no progress yet the bar shows that it is
// busy, which the style animates; outside that it must cost nothing. The styles start their busy
// animation as they paint the busy bar but stop it only on some later paints (one stops it when
// it paints a bar with some progress, never an empty one), so after a task the empty bar went on
// repainting at the animation's rate for the rest of the session. This bar turns the animation's
// steps away whenever it is not busy, which ends the animation at its next step; the next busy
// paint starts a new one.
//
// Threads: GUI thread only.
#include <QProgressBar>

namespace wren {

class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Busy: no range, the style's busy look. Otherwise 0 to 100 at value.
    void Show(bool busy, int value);
    bool IsBusy() const { return maximum() == minimum(); }

protected:
    bool event(QEvent* event) override;
};

}  // namespace wren

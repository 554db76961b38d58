/*
 * Switches one bar between the busy look and a value from 0 to 100.
 */
#include "window/progress_bar.h"

#include <QEvent>

namespace wren {

namespace {
constexpr int kFull = 100;
}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, kFull);
    setTextVisible(false);
}

void ProgressBar::Show(bool busy, int value) {
    if (busy) {
        if (!IsBusy()) setRange(0, 0);
        return;
    }
    // Equal ends are what IsBusy reads as busy, so restoring the range is what ends the busy
    // state.
    if (maximum() != kFull) setRange(0, kFull);
    setValue(value);
}

bool ProgressBar::event(QEvent* event) {
    if (event->type() == QEvent::StyleAnimationUpdate && !IsBusy()) {
        // Unaccepted, the step stops the animation that sent it.
        event->ignore();
        return true;
    }
    return QProgressBar::event(event);
}

}  // namespace wren

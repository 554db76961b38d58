#pragma once
// One receiver position of the station: its title, state, progress bar, elapsed time and (for
// firmware) the image, drawn from a StationTile. A click, Enter or Space on it opens its log; its
// background flashes green when its receiver is done, red when it failed. GUI thread only.
#include <QCoreApplication>
#include <QFrame>
#include <functional>

#include "session/station_board.h"

class QLabel;
class QProgressBar;

namespace wren {

inline constexpr int kTileWidth = 236;
inline constexpr int kTileHeight = 80;
inline constexpr int kFlashMs = 1500;

// Time since a receiver appeared, "0:12", "75:03": minutes and seconds in the locale's digits.
QString ElapsedText(double seconds);

class StationTileView : public QFrame {
    Q_DECLARE_TR_FUNCTIONS(wren::StationTileView)

public:
    StationTileView(QWidget* parent, std::function<void()> open);

    // flash: whether it shows the flash its tile holds (feedback on, and not over yet).
    void Show(const StationTile& tile, StationTile::Clock::time_point now, bool flash);
    QSize sizeHint() const override { return {kTileWidth, kTileHeight}; }

    // What it shows, for tests.
    QString Title() const;
    QString State() const;
    QString Detail() const;
    int Percent() const;
    bool BarShown() const;
    bool Flashing() const { return m_flashing; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_open;
    QLabel* m_title = nullptr;
    QLabel* m_state = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_detail = nullptr;
    QColor m_fill;
    bool m_flashing = false;
};

}  // namespace wren

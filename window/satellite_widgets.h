#pragma once
// The satellites in view drawn two ways: SignalBars, one bar per satellite as high as its
// signal-to-noise ratio, and SkyPlot, each satellite at its elevation and azimuth (north up,
// the horizon the outer ring). A satellite in the fix is filled, one that is not is faint, and
// each system has its colour. Both take Tab focus and describe every satellite for a screen
// reader ("satellite 12, 41 dB-Hz, used"). GUI thread only.
#include <QCoreApplication>
#include <QWidget>
#include <span>
#include <string>
#include <vector>

#include "receiver/nmea_state.h"

class QPainter;

namespace wren {

class SatelliteWidget : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(wren::SatelliteWidget)

public:
    explicit SatelliteWidget(QWidget* parent);
    // The satellites to draw; the widget repaints only when they changed.
    void SetSatellites(std::span<const SatelliteInView> satellites);
    const std::vector<SatelliteInView>& Satellites() const { return m_satellites; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void Draw(QPainter& painter) = 0;
    // The text a screen reader gives for one satellite.
    virtual std::string Describe(const SatelliteInView& sat) const = 0;
    // Whether more than one system is in view, so numbers carry their system's letter.
    bool Mixed() const { return m_mixed; }
    QString Label(const SatelliteInView& sat) const;

private:
    std::vector<SatelliteInView> m_satellites;
    bool m_mixed = false;
};

class SignalBars : public SatelliteWidget {
public:
    explicit SignalBars(QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kFullScaleDbHz = 50;  // a bar this strong or stronger is full height

protected:
    void Draw(QPainter& painter) override;
    std::string Describe(const SatelliteInView& sat) const override;

private:
    int RowHeight() const;
};

class SkyPlot : public SatelliteWidget {
    Q_DECLARE_TR_FUNCTIONS(wren::SkyPlot)

public:
    explicit SkyPlot(QWidget* parent);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void Draw(QPainter& painter) override;
    std::string Describe(const SatelliteInView& sat) const override;
};

}  // namespace wren

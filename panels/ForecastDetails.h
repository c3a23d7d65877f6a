#pragma once

#include "Forecast.h"

#include <QLocale>
#include <QWidget>

class QLabel;

namespace nimbara {

// The moon as it looks: the lit part of its disc for a phase and its lit percentage, the waxing
// moon lit on the right (as seen from the northern hemisphere, where most readers are).
class MoonIcon : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoonIcon)

public:
    explicit MoonIcon(QWidget *parent = nullptr);
    ~MoonIcon() override;
    void setMoon(const QString &phase, int illumination);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_phase;
    int m_illumination = 0;
};

// The details of the day below the header: the air quality (the index, its band's word and colour,
// the main pollutant, with the credit its source asks for), UV, pressure and its trend, visibility,
// dew point, and the moon (drawn, named, its rise and set). Each part only where the data has it;
// hidden without any.
class ForecastDetails : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ForecastDetails)

public:
    explicit ForecastDetails(QWidget *parent = nullptr);
    ~ForecastDetails() override;

    void setForecast(const Forecast &forecast, bool celsius, const QLocale &locale);

    // The texts as shown (empty where hidden), for tests.
    QString airText() const;
    QColor airColour() const;
    QString conditionsText() const;
    QString moonText() const;
    bool showsMoonIcon() const;

private:
    QLabel *m_airSwatch = nullptr;
    QLabel *m_air = nullptr;
    QLabel *m_airCredit = nullptr;
    QLabel *m_conditions = nullptr;     // UV and pressure
    QLabel *m_moreConditions = nullptr; // visibility and dew point
    MoonIcon *m_moonIcon = nullptr;
    QLabel *m_moon = nullptr;
    QColor m_airColour;
};

} // namespace nimbara

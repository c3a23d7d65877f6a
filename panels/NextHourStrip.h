#pragma once

#include "Forecast.h"

#include <QDateTime>
#include <QWidget>

class QLabel;

namespace nimbara {

// The next 60 minutes above the chart: one sentence of what falls and when, where the figure comes
// from (radar, a forecast model, the hourly forecast), and the minutes as bars. Hidden without a
// next hour that covers now.
class NextHourStrip : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NextHourStrip)

public:
    explicit NextHourStrip(QWidget *parent = nullptr);
    ~NextHourStrip() override;

    void setForecast(const Forecast &forecast, const QDateTime &now);

    QString sentence() const;
    QString basisText() const;
    // The bars' heights as fractions of the full height, one per step of the hour from now, and
    // where each starts in minutes from now; for tests.
    struct Bar
    {
        double startMinute = 0;
        double endMinute = 0;
        double height = 0;
    };
    QList<Bar> bars() const;

private:
    class Bars;
    QLabel *m_sentence = nullptr;
    QLabel *m_basis = nullptr;
    Bars *m_bars = nullptr;
};

} // namespace nimbara

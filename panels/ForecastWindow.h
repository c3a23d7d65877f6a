#pragma once

#include <QDateTime>
#include <QVariant>
#include <QWidget>

#include "Warnings.h"

#include <functional>
#include <memory>

class QCloseEvent;
class QHideEvent;
class QTimer;
class QShowEvent;

namespace Ui {
class ForecastWindow;
}
namespace nimbara {
class ForecastDetails;
class NextHourStrip;
class WarningList;
} // namespace nimbara

// The Forecast panel: the place and how fresh its weather is, today's high and low, sunrise and
// sunset, how the air feels with its wind and humidity, the day's details (air quality, UV, pressure,
// visibility, dew point, the moon), the next hour's precipitation, the chart of the next 24 hours
// and the week ahead, in the unit the widget shows. Made on first use;
// closing it only hides it.
class ForecastWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ForecastWindow)

public:
    explicit ForecastWindow(QWidget *parent = nullptr);
    ~ForecastWindow() override;

    // The weather data the widget shows, and its "celsius" setting.
    void setWeather(const QVariant &data, bool celsius);
    // What the widget's lines say instead of weather ("LOCATION UNKNOWN" and its hint), shown in
    // place of the place; empty while they show weather.
    void setNotice(const QString &notice);
    // Since when the service cannot be reached (invalid: it answers); said above the forecast, which
    // is then an old one.
    void setServiceUnreachableSince(const QDateTime &since);
    // The official warnings in force for the place, listed at the top.
    void setWarnings(const nimbara::Warnings &warnings);
    nimbara::WarningList *warningList() const { return m_warnings; }
    nimbara::NextHourStrip *nextHour() const { return m_nextHour; }
    nimbara::ForecastDetails *dayDetails() const { return m_dayDetails; }
    // Seam for tests: the time that the freshness is measured against.
    void setClock(std::function<QDateTime()> now);
    // A minute has passed: the next hour, measured from now, counts down while the panel is open
    // (a timer calls it every minute while shown).
    void tick();
    bool ticking() const;

    // The header's texts as shown, for tests.
    QString placeText() const;
    QString updatedText() const;
    QString todayText() const;
    QString sunText() const;
    QString detailsText() const;
    QString unreachableText() const; // empty while hidden
    bool showsOldReading() const { return m_old; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showWeather();

    const std::unique_ptr<Ui::ForecastWindow> m_ui;
    nimbara::WarningList *m_warnings = nullptr;
    nimbara::NextHourStrip *m_nextHour = nullptr;
    nimbara::ForecastDetails *m_dayDetails = nullptr;
    QTimer *m_minutes = nullptr;
    QVariant m_data;
    QString m_notice;
    bool m_celsius = true;
    bool m_old = false;
    QDateTime m_unreachableSince;
    std::function<QDateTime()> m_now = [] {
        return QDateTime::currentDateTime();
    };
};

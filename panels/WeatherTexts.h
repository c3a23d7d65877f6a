#pragma once

#include "Forecast.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The weather as people read it: the localized texts that the widget's tooltip, the tray and the
// Forecast panel show of what the service sent (Forecast.h reads it).
namespace nimbara {

// "21°": a temperature as the weather line writes it.
QString degreesText(int value);

// "Feels like 18° · Wind 15 km/h SW · Humidity 80 %": the details of now that the data has, the
// wind in the unit the locale uses; empty without any.
QString detailsText(const Forecast &forecast, bool celsius, const QLocale &locale);
enum class WindUnit { kmh, mph, ms };
WindUnit windUnit(const QLocale &locale);
// "SW": the point of the compass (of eight) the wind comes from, localized.
QString compassText(int degrees);

// "The weather service cannot be reached (since 14:05)", the time by the user's clock.
QString unreachableText(const QDateTime &since);

// "Updated HH:mm · provider" (the user's clock), or "Updated 3 h ago" for an old reading; empty
// without the reading's time.
QString freshnessText(const Forecast &forecast, const QDateTime &now);

// The next hour in one sentence ("Rain starting in about 20 min", "Light rain, stopping in about
// 35 min", "No precipitation expected in the next hour"), measured from now; "within the hour"
// instead of minutes where the figure is hourly. Empty without a next hour that covers now.
QString nextHourText(const Forecast &forecast, const QDateTime &now);
// Whether precipitation is expected within the next hour from now.
bool nextHourWet(const Forecast &forecast, const QDateTime &now);
// Where the next hour's figure comes from: "radar", "forecast model", "hourly forecast".
QString nextHourBasisText(Forecast::NextHour::Basis basis);
// A step's precipitation as a rate (mm an hour), which is how a step of any length compares.
double precipitationRate(const Forecast::NextHour &next, const Forecast::NextHour::Step &step);
// Below this rate (mm an hour) a step counts as dry.
constexpr double kWetRate = 0.1;

// "European AQI 42" / "US AQI 42", the band's word ("Moderate") and colour (the scale's own), and
// the main pollutant ("PM2.5").
QString airIndexText(const Forecast::Air &air);
QString airBandText(const Forecast::Air &air);
QColor airBandColour(const Forecast::Air &air);
QString pollutantText(const QString &pollutant);
// "UV 4 (moderate), today up to 6"; empty without it.
QString uvText(const Forecast &forecast);
// "Pressure 1013 hPa, rising", in the unit the locale reads (hPa, inHg, mmHg); empty without it.
QString pressureText(const Forecast &forecast, const QLocale &locale);
// "Visibility 12 km" (or mi); empty without it.
QString visibilityText(const Forecast &forecast, const QLocale &locale);
// "Dew point 9°"; empty without it.
QString dewPointText(const Forecast &forecast, bool celsius);
// "Waxing gibbous, 78 % lit · Moonrise 18:40 · Moonset 04:12"; empty without it.
QString moonText(const Forecast &forecast, const QLocale &locale);

} // namespace nimbara

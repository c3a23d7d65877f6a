#pragma once

#include "Forecast.h"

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

} // namespace nimbara

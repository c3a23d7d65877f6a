#include "WeatherTexts.h"

#include "Localized.h"

#include <QStringList>

namespace nimbara {

QString degreesText(int value)
{
    return QString::number(value) + QChar(0x00B0);
}

WindUnit windUnit(const QLocale &locale)
{
    if (locale.measurementSystem() != QLocale::MetricSystem)
        return WindUnit::mph;
    // Where forecasts give the forecast.wind in metres a second.
    static constexpr QLocale::Territory metresPerSecond[] = {
        QLocale::Norway,  QLocale::Sweden,     QLocale::Finland,   QLocale::Denmark, QLocale::Iceland,
        QLocale::Estonia, QLocale::Latvia,     QLocale::Lithuania, QLocale::Russia,  QLocale::Belarus,
        QLocale::Ukraine, QLocale::Kazakhstan, QLocale::China,     QLocale::Japan,   QLocale::SouthKorea};
    for (const QLocale::Territory territory : metresPerSecond) {
        if (locale.territory() == territory)
            return WindUnit::ms;
    }
    return WindUnit::kmh;
}

QString compassText(int degrees)
{
    static const char *const points[] = {"WIND_FROM_N", "WIND_FROM_NE", "WIND_FROM_E", "WIND_FROM_SE",
                                         "WIND_FROM_S", "WIND_FROM_SW", "WIND_FROM_W", "WIND_FROM_NW"};
    const int point = ((degrees % 360 + 360) % 360 * 2 + 45) / 90 % 8;
    return localized(points[point]);
}

QString detailsText(const Forecast &forecast, bool celsius, const QLocale &locale)
{
    QStringList parts;
    if (forecast.feelsLike)
        parts.append(localized("FEELS_LIKE").arg(degreesText(forecast.feelsLike->in(celsius))));
    if (forecast.wind) {
        QString speed;
        switch (windUnit(locale)) {
        case WindUnit::kmh:
            speed = localized("WIND_KMH").arg(forecast.wind->kmh);
            break;
        case WindUnit::mph:
            speed = localized("WIND_MPH").arg(forecast.wind->mph);
            break;
        case WindUnit::ms:
            speed = localized("WIND_MS").arg(forecast.wind->ms);
            break;
        }
        // Calm air comes from nowhere.
        if (forecast.wind->direction && forecast.wind->kmh > 0)
            speed += QLatin1Char(' ') + compassText(*forecast.wind->direction);
        parts.append(localized("WIND").arg(speed));
    }
    if (forecast.humidity)
        parts.append(localized("HUMIDITY").arg(*forecast.humidity));
    return parts.join(QStringLiteral(" · "));
}

QString unreachableText(const QDateTime &since)
{
    return localized("SERVICE_UNREACHABLE").arg(since.toLocalTime().toString(QStringLiteral("HH:mm")));
}

QString freshnessText(const Forecast &forecast, const QDateTime &now)
{
    if (!forecast.updated.isValid())
        return {};
    if (forecast.isOld(now))
        return localized("UPDATED_HOURS_AGO").arg(forecast.updated.secsTo(now) / 3600);
    const QString time = forecast.updated.toLocalTime().toString(QStringLiteral("HH:mm"));
    if (forecast.provider.isEmpty())
        return localized("UPDATED_AT").arg(time);
    return localized("UPDATED_AT_FROM").arg(time, forecast.provider);
}

} // namespace nimbara

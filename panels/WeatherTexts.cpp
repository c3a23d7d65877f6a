#include "WeatherTexts.h"

#include "Localized.h"

#include <QStringList>

#include <cmath>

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

namespace {

using NextHour = Forecast::NextHour;

// The steps of the hour from now: those that end after now and start before an hour from now.
QList<NextHour::Step> stepsAhead(const NextHour &next, const QDateTime &now)
{
    QList<NextHour::Step> ahead;
    const QDateTime end = now.addSecs(3600);
    for (const NextHour::Step &step : next.steps) {
        if (step.time.addSecs(next.minutes * 60) > now && step.time < end)
            ahead.append(step);
    }
    return ahead;
}

// Minutes from now to a moment, to the nearest five and at least five: the figures are not finer.
int minutesUntil(const QDateTime &now, const QDateTime &moment)
{
    const qint64 seconds = std::max<qint64>(0, now.secsTo(moment));
    return std::max(5, int((seconds + 150) / 300 * 5));
}

// What falls: the steps' own rain and snowfall where given; else (radar measures only how much)
// snow when the hours say so, rain when it is too warm for anything else, precipitation otherwise.
const char *kindOf(const QList<NextHour::Step> &spell, const Forecast &forecast)
{
    double rain = 0;
    double snow = 0;
    bool told = false;
    for (const NextHour::Step &step : spell) {
        told = told || step.rain || step.snowfall;
        rain += step.rain.value_or(0);
        snow += step.snowfall.value_or(0);
    }
    if (told && (rain > 0) != (snow > 0))
        return snow > 0 ? "SNOW" : "RAIN";
    if (told)
        return "PRECIPITATION";
    if (forecast.hourly.isEmpty())
        return "PRECIPITATION";
    const Forecast::Hour &hour = forecast.hourly.first();
    if (hour.condition.contains(QLatin1String("snow")))
        return "SNOW";
    return hour.temperature.celsius >= 3 ? "RAIN" : "PRECIPITATION";
}

// "Light rain": the kind with the intensity of the spell's heaviest step (mm an hour: light below
// 2.5, heavy from 7.6).
QString spellText(const QList<NextHour::Step> &spell, const NextHour &next, const Forecast &forecast)
{
    double heaviest = 0;
    for (const NextHour::Step &step : spell)
        heaviest = std::max(heaviest, precipitationRate(next, step));
    const QByteArray intensity = heaviest < 2.5 ? "LIGHT_" : heaviest >= 7.6 ? "HEAVY_" : "";
    return localized(QByteArray("NEXT_HOUR_" + intensity + kindOf(spell, forecast)).constData());
}

} // namespace

double precipitationRate(const Forecast::NextHour &next, const Forecast::NextHour::Step &step)
{
    return step.precipitation * 60 / next.minutes;
}

bool nextHourWet(const Forecast &forecast, const QDateTime &now)
{
    if (!forecast.nextHour)
        return false;
    for (const NextHour::Step &step : stepsAhead(*forecast.nextHour, now)) {
        if (precipitationRate(*forecast.nextHour, step) >= kWetRate)
            return true;
    }
    return false;
}

QString nextHourText(const Forecast &forecast, const QDateTime &now)
{
    if (!forecast.nextHour)
        return {};
    const NextHour &next = *forecast.nextHour;
    const QList<NextHour::Step> ahead = stepsAhead(next, now);
    if (ahead.isEmpty())
        return {};
    const auto wet = [&](qsizetype i) {
        return precipitationRate(next, ahead[i]) >= kWetRate;
    };
    qsizetype first = 0;
    while (first < ahead.size() && !wet(first))
        ++first;
    if (first == ahead.size())
        return localized("NEXT_HOUR_NONE");
    qsizetype dry = first;
    while (dry < ahead.size() && wet(dry))
        ++dry;
    const QString spell = spellText(ahead.mid(first, dry - first), next, forecast);
    // Hourly figures say whether, not when: no minutes, and no shower inside the hour.
    const bool hourly = next.basis == NextHour::Basis::Hourly;
    // A series that begins after now (a clock behind the service's) tells nothing of the minutes
    // before it: rain in its first step is rain to come.
    if (first == 0 && ahead[0].time <= now) {
        if (dry == ahead.size())
            return localized("NEXT_HOUR_CONTINUING").arg(spell);
        return hourly ? localized("NEXT_HOUR_STOPPING_WITHIN").arg(spell)
                      : localized("NEXT_HOUR_STOPPING").arg(spell).arg(minutesUntil(now, ahead[dry].time));
    }
    if (hourly)
        return localized("NEXT_HOUR_STARTING_WITHIN").arg(spell);
    const int starts = minutesUntil(now, ahead[first].time);
    if (dry == ahead.size())
        return localized("NEXT_HOUR_STARTING").arg(spell).arg(starts);
    const int lasts = std::max(5, int(ahead[first].time.secsTo(ahead[dry].time) / 60));
    return localized("NEXT_HOUR_SHOWER").arg(spell).arg(starts).arg(lasts);
}

QString nextHourBasisText(Forecast::NextHour::Basis basis)
{
    switch (basis) {
    case NextHour::Basis::Radar:
        return localized("NEXT_HOUR_BASIS_RADAR");
    case NextHour::Basis::Model15:
        return localized("NEXT_HOUR_BASIS_MODEL");
    case NextHour::Basis::Hourly:
        break;
    }
    return localized("NEXT_HOUR_BASIS_HOURLY");
}

namespace {

// The localized key of a word the service sends: "very-poor" -> "AIR_BAND_VERY_POOR".
QByteArray keyOf(const char *prefix, const QString &word)
{
    return prefix + word.toUpper().replace(u'-', u'_').toLatin1();
}

} // namespace

QString airIndexText(const Forecast::Air &air)
{
    return localized(air.scale == QLatin1String("eaqi") ? "AIR_EAQI" : "AIR_USAQI").arg(air.index);
}

QString airBandText(const Forecast::Air &air)
{
    return localized(keyOf("AIR_BAND_", air.band).constData());
}

QColor airBandColour(const Forecast::Air &air)
{
    // Each scale's published colours, in the order of its bands.
    static const QStringList europeanBands{QStringLiteral("good"),      QStringLiteral("fair"),
                                           QStringLiteral("moderate"),  QStringLiteral("poor"),
                                           QStringLiteral("very-poor"), QStringLiteral("extremely-poor")};
    static const QRgb europeanColours[] = {0x50f0e6, 0x50ccaa, 0xf0e641, 0xff5050, 0x960032, 0x7d2181};
    static const QStringList usBands{QStringLiteral("good"),
                                     QStringLiteral("moderate"),
                                     QStringLiteral("unhealthy-for-sensitive-groups"),
                                     QStringLiteral("unhealthy"),
                                     QStringLiteral("very-unhealthy"),
                                     QStringLiteral("hazardous")};
    static const QRgb usColours[] = {0x00e400, 0xffff00, 0xff7e00, 0xff0000, 0x8f3f97, 0x7e0023};
    const bool european = air.scale == QLatin1String("eaqi");
    const qsizetype band = (european ? europeanBands : usBands).indexOf(air.band);
    if (band < 0)
        return {};
    return QColor::fromRgb(european ? europeanColours[band] : usColours[band]);
}

QString pollutantText(const QString &pollutant)
{
    // Chemists' symbols read the same in every language.
    if (pollutant == QLatin1String("pm2_5"))
        return QStringLiteral("PM2.5");
    if (pollutant == QLatin1String("pm10"))
        return QStringLiteral("PM10");
    if (pollutant == QLatin1String("ozone"))
        return QStringLiteral("O\u2083");
    if (pollutant == QLatin1String("nitrogen_dioxide"))
        return QStringLiteral("NO\u2082");
    if (pollutant == QLatin1String("sulphur_dioxide"))
        return QStringLiteral("SO\u2082");
    return {};
}

QString uvText(const Forecast &forecast)
{
    if (!forecast.uv)
        return {};
    // The WHO's bands of the index.
    const auto band = [](int index) {
        return localized(index <= 2    ? "UV_LOW"
                         : index <= 5  ? "UV_MODERATE"
                         : index <= 7  ? "UV_HIGH"
                         : index <= 10 ? "UV_VERY_HIGH"
                                       : "UV_EXTREME");
    };
    const Forecast::Uv &uv = *forecast.uv;
    if (uv.now && uv.max)
        return localized("UV_NOW_MAX").arg(*uv.now).arg(band(*uv.now)).arg(*uv.max);
    if (uv.now)
        return localized("UV_NOW").arg(*uv.now).arg(band(*uv.now));
    return localized("UV_MAX").arg(*uv.max).arg(band(*uv.max));
}

QString pressureText(const Forecast &forecast, const QLocale &locale)
{
    if (!forecast.pressure)
        return {};
    const Forecast::Pressure &pressure = *forecast.pressure;
    QString value;
    if (locale.measurementSystem() == QLocale::ImperialUSSystem)
        value = localized("PRESSURE_INHG").arg(locale.toString(pressure.inHg, 'f', 2));
    else if (locale.territory() == QLocale::Russia || locale.territory() == QLocale::Belarus ||
             locale.territory() == QLocale::Kazakhstan)
        // Where forecasts give it in millimetres of mercury.
        value = localized("PRESSURE_MMHG").arg(pressure.mmHg);
    else
        value = localized("PRESSURE_HPA").arg(pressure.hpa);
    if (pressure.trend.isEmpty())
        return localized("PRESSURE").arg(value);
    return localized("PRESSURE_TREND").arg(value, localized(keyOf("PRESSURE_", pressure.trend).constData()));
}

QString visibilityText(const Forecast &forecast, const QLocale &locale)
{
    if (!forecast.visibility)
        return {};
    const Forecast::Visibility &visibility = *forecast.visibility;
    QString value;
    if (locale.measurementSystem() != QLocale::MetricSystem)
        value = localized("VISIBILITY_MI")
                    .arg(visibility.miles < 10 ? locale.toString(visibility.miles, 'f', 1)
                                               : locale.toString(std::lround(visibility.miles)));
    else if (visibility.metres < 1000)
        value = localized("VISIBILITY_M").arg(visibility.metres / 50 * 50);
    else if (visibility.metres < 10000)
        value = localized("VISIBILITY_KM").arg(locale.toString(visibility.metres / 1000.0, 'f', 1));
    else
        value = localized("VISIBILITY_KM").arg(std::lround(visibility.metres / 1000.0));
    return localized("VISIBILITY").arg(value);
}

QString dewPointText(const Forecast &forecast, bool celsius)
{
    return forecast.dewPoint ? localized("DEW_POINT").arg(degreesText(forecast.dewPoint->in(celsius)))
                             : QString();
}

QString moonText(const Forecast &forecast, const QLocale &locale)
{
    if (!forecast.moon)
        return {};
    const Forecast::Moon &moon = *forecast.moon;
    QStringList parts{
        localized("MOON_LIT")
            .arg(localized(keyOf("MOON_", moon.phase).constData()), locale.toString(moon.illumination))};
    if (!moon.rise.isEmpty())
        parts.append(localized("MOONRISE").arg(moon.rise));
    if (!moon.set.isEmpty())
        parts.append(localized("MOONSET").arg(moon.set));
    if (moon.rise.isEmpty() && moon.set.isEmpty() && moon.up)
        parts.append(localized(*moon.up ? "MOON_UP_ALL_DAY" : "MOON_DOWN_ALL_DAY"));
    return parts.join(QStringLiteral(" · "));
}

} // namespace nimbara

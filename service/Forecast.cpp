#include "Forecast.h"

#include "JsonValue.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

std::optional<double> numberIn(const QVariantMap &map, const QString &key)
{
    return nimbara::jsonNumber(map.value(key));
}

QString textIn(const QVariantMap &map, const QString &key)
{
    return nimbara::jsonText(map.value(key));
}

// A whole temperature that a line can show; anything else is no temperature.
std::optional<int> degreesIn(const QVariantMap &map, const QString &key)
{
    const auto number = nimbara::jsonNumber(map.value(key), 1000);
    if (!number)
        return std::nullopt;
    return int(std::lround(*number));
}

std::optional<Forecast::Temperature> temperatureIn(const QVariantMap &map)
{
    const auto celsius = degreesIn(map, QStringLiteral("celsius"));
    const auto other = degreesIn(map, QStringLiteral("temp"));
    if (!celsius || !other)
        return std::nullopt;
    return Forecast::Temperature{*celsius, *other};
}

// "HH:mm" and nothing else.
QString clockIn(const QVariantMap &map, const QString &key)
{
    const QString text = textIn(map, key);
    return QTime::fromString(text, QStringLiteral("HH:mm")).isValid() && text.size() == 5 ? text : QString();
}

QDateTime timeIn(const QVariantMap &map, const QString &key)
{
    const QDateTime time = QDateTime::fromString(textIn(map, key), Qt::ISODate);
    // Only times that say their offset: a time without one would be read in the user's zone. Qt
    // reads a zero offset ("+00:00", "Z") as UTC rather than as an offset.
    const Qt::TimeSpec spec = time.timeSpec();
    return time.isValid() && (spec == Qt::OffsetFromUTC || spec == Qt::UTC) ? time : QDateTime();
}

// A whole number within [low, high]; anything else is none.
std::optional<int> wholeIn(const QVariantMap &map, const QString &key, double low, double high)
{
    const auto number = numberIn(map, key);
    if (!number || *number < low || *number > high)
        return std::nullopt;
    return int(std::lround(*number));
}

// One of the words the service may send, else empty: a word that is not known cannot be told.
QString wordIn(const QVariantMap &map, const QString &key, std::initializer_list<const char *> words)
{
    const QString text = textIn(map, key);
    for (const char *word : words) {
        if (text == QLatin1String(word))
            return text;
    }
    return {};
}

std::optional<Forecast::NextHour> nextHourIn(const QVariantMap &map)
{
    using NextHour = Forecast::NextHour;
    const QString basis = wordIn(map, QStringLiteral("basis"), {"radar", "model15", "hourly"});
    const auto minutes = wholeIn(map, QStringLiteral("minutes"), 1, 60);
    if (basis.isEmpty() || !minutes || 60 % *minutes != 0)
        return std::nullopt;
    NextHour next;
    next.basis = basis == QLatin1String("radar")     ? NextHour::Basis::Radar
                 : basis == QLatin1String("model15") ? NextHour::Basis::Model15
                                                     : NextHour::Basis::Hourly;
    // Hourly values cut into steps would tell minutes nobody computed.
    if (next.basis == NextHour::Basis::Hourly && *minutes != 60)
        return std::nullopt;
    next.minutes = *minutes;
    // Two hours at most (the radar's reach); a step out of order or after a gap ends the series,
    // since the bars stand for consecutive minutes.
    const qsizetype most = 120 / next.minutes + 1;
    for (const QVariant &item : map.value(QStringLiteral("steps")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            break;
        const QVariantMap entry = item.toMap();
        NextHour::Step step;
        step.time = timeIn(entry, QStringLiteral("time"));
        const auto precipitation = numberIn(entry, QStringLiteral("precipitation"));
        if (!step.time.isValid() || !precipitation || *precipitation < 0 || *precipitation >= 1000 ||
            (!next.steps.isEmpty() && next.steps.last().time.secsTo(step.time) != next.minutes * 60))
            break;
        step.precipitation = *precipitation;
        if (const auto rain = numberIn(entry, QStringLiteral("rain")); rain && *rain >= 0 && *rain < 1000)
            step.rain = *rain;
        if (const auto snowfall = numberIn(entry, QStringLiteral("snowfall"));
            snowfall && *snowfall >= 0 && *snowfall < 1000)
            step.snowfall = *snowfall;
        next.steps.append(step);
        if (next.steps.size() == most)
            break;
    }
    if (next.steps.isEmpty())
        return std::nullopt;
    return next;
}

void readDetails(const QVariantMap &map, Forecast &forecast)
{
    if (const QVariantMap next = map.value(QStringLiteral("nextHour")).toMap(); !next.isEmpty())
        forecast.nextHour = nextHourIn(next);

    const QVariantMap uv = map.value(QStringLiteral("uv")).toMap();
    Forecast::Uv knownUv{wholeIn(uv, QStringLiteral("now"), 0, 40),
                         wholeIn(uv, QStringLiteral("max"), 0, 40)};
    if (knownUv.now || knownUv.max)
        forecast.uv = knownUv;

    const QVariantMap pressure = map.value(QStringLiteral("pressure")).toMap();
    const auto hpa = wholeIn(pressure, QStringLiteral("hpa"), 800, 1100);
    const auto inHg = numberIn(pressure, QStringLiteral("inHg"));
    const auto mmHg = wholeIn(pressure, QStringLiteral("mmHg"), 600, 830);
    if (hpa && inHg && *inHg >= 23 && *inHg <= 33 && mmHg)
        forecast.pressure = Forecast::Pressure{
            *hpa, *inHg, *mmHg, wordIn(pressure, QStringLiteral("trend"), {"rising", "falling", "steady"})};

    const QVariantMap visibility = map.value(QStringLiteral("visibility")).toMap();
    const auto metres = wholeIn(visibility, QStringLiteral("m"), 0, 1000000);
    const auto miles = numberIn(visibility, QStringLiteral("mi"));
    if (metres && miles && *miles >= 0 && *miles <= 1000)
        forecast.visibility = Forecast::Visibility{*metres, *miles};

    forecast.dewPoint = temperatureIn(map.value(QStringLiteral("dewPoint")).toMap());

    const QVariantMap air = map.value(QStringLiteral("air")).toMap();
    Forecast::Air knownAir;
    knownAir.scale = wordIn(air, QStringLiteral("scale"), {"eaqi", "usaqi"});
    // Each scale's own bands; a band of the other scale is as unknown as any other word.
    knownAir.band = knownAir.scale == QLatin1String("eaqi")
                        ? wordIn(air, QStringLiteral("band"),
                                 {"good", "fair", "moderate", "poor", "very-poor", "extremely-poor"})
                        : wordIn(air, QStringLiteral("band"),
                                 {"good", "moderate", "unhealthy-for-sensitive-groups", "unhealthy",
                                  "very-unhealthy", "hazardous"});
    const auto index = wholeIn(air, QStringLiteral("index"), 0, 1000);
    knownAir.pollutant = wordIn(air, QStringLiteral("pollutant"),
                                {"pm2_5", "pm10", "ozone", "nitrogen_dioxide", "sulphur_dioxide"});
    if (!knownAir.scale.isEmpty() && !knownAir.band.isEmpty() && index) {
        knownAir.index = *index;
        forecast.air = knownAir;
    }

    const QVariantMap moon = map.value(QStringLiteral("moon")).toMap();
    Forecast::Moon knownMoon;
    knownMoon.phase = wordIn(moon, QStringLiteral("phase"),
                             {"new", "waxing-crescent", "first-quarter", "waxing-gibbous", "full",
                              "waning-gibbous", "last-quarter", "waning-crescent"});
    const auto lit = wholeIn(moon, QStringLiteral("illumination"), 0, 100);
    if (!knownMoon.phase.isEmpty() && lit) {
        knownMoon.illumination = *lit;
        knownMoon.rise = clockIn(moon, QStringLiteral("rise"));
        knownMoon.set = clockIn(moon, QStringLiteral("set"));
        if (const QVariant up = moon.value(QStringLiteral("up")); up.typeId() == QMetaType::Bool)
            knownMoon.up = up.toBool();
        forecast.moon = knownMoon;
    }
}

} // namespace

Forecast Forecast::fromData(const QVariant &data)
{
    Forecast forecast;
    if (data.typeId() != QMetaType::QVariantMap)
        return forecast;
    const QVariantMap map = data.toMap();
    forecast.location = textIn(map, QStringLiteral("location"));
    forecast.provider = textIn(map, QStringLiteral("provider"));
    forecast.updated = timeIn(map, QStringLiteral("updated"));
    const QVariantMap today = map.value(QStringLiteral("today")).toMap();
    forecast.high = temperatureIn(today.value(QStringLiteral("high")).toMap());
    forecast.low = temperatureIn(today.value(QStringLiteral("low")).toMap());
    forecast.sunrise = clockIn(map, QStringLiteral("sunrise"));
    forecast.sunset = clockIn(map, QStringLiteral("sunset"));

    const QVariantList hours = map.value(QStringLiteral("hourly")).toList();
    for (const QVariant &item : hours) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        Hour hour;
        hour.time = timeIn(entry, QStringLiteral("time"));
        const auto temperature = temperatureIn(entry);
        if (!hour.time.isValid() || !temperature)
            continue;
        hour.temperature = *temperature;
        hour.condition = textIn(entry, QStringLiteral("condition"));
        const auto precipitation = numberIn(entry, QStringLiteral("precipitation"));
        hour.precipitation =
            precipitation && *precipitation > 0 && *precipitation < 1000 ? *precipitation : 0;
        if (const auto probability = numberIn(entry, QStringLiteral("probability"));
            probability && *probability >= 0 && *probability <= 100)
            hour.probability = int(std::lround(*probability));
        const QVariant day = entry.value(QStringLiteral("day"));
        hour.day = day.typeId() != QMetaType::Bool || day.toBool();
        forecast.hourly.append(hour);
        if (forecast.hourly.size() == 24)
            break;
    }

    for (const QVariant &item : map.value(QStringLiteral("daily")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        Day day;
        day.date = QDate::fromString(textIn(entry, QStringLiteral("date")), Qt::ISODate);
        const auto high = temperatureIn(entry.value(QStringLiteral("high")).toMap());
        const auto low = temperatureIn(entry.value(QStringLiteral("low")).toMap());
        // Days in order, each once: a day out of order cannot take its place in the row.
        if (!day.date.isValid() || !high || !low ||
            (!forecast.daily.isEmpty() && day.date <= forecast.daily.last().date))
            continue;
        day.high = *high;
        day.low = *low;
        day.condition = textIn(entry, QStringLiteral("condition"));
        if (const auto precipitation = numberIn(entry, QStringLiteral("precipitation"));
            precipitation && *precipitation >= 0 && *precipitation < 10000)
            day.precipitation = *precipitation;
        if (const auto probability = numberIn(entry, QStringLiteral("probability"));
            probability && *probability >= 0 && *probability <= 100)
            day.probability = int(std::lround(*probability));
        forecast.daily.append(day);
        if (forecast.daily.size() == 7)
            break;
    }

    const QVariantMap now = map.value(QStringLiteral("now")).toMap();
    forecast.feelsLike = temperatureIn(now.value(QStringLiteral("feelsLike")).toMap());
    const QVariantMap wind = now.value(QStringLiteral("wind")).toMap();
    const auto kmh = numberIn(wind, QStringLiteral("kmh"));
    const auto mph = numberIn(wind, QStringLiteral("mph"));
    const auto ms = numberIn(wind, QStringLiteral("ms"));
    if (kmh && mph && ms && *kmh >= 0 && *kmh < 1000 && *mph >= 0 && *mph < 1000 && *ms >= 0 && *ms < 1000) {
        Wind known{int(std::lround(*kmh)), int(std::lround(*mph)), int(std::lround(*ms)), std::nullopt};
        if (const auto direction = numberIn(wind, QStringLiteral("direction"));
            direction && *direction >= 0 && *direction <= 360)
            known.direction = int(std::lround(*direction)) % 360;
        forecast.wind = known;
    }
    if (const auto humidity = numberIn(now, QStringLiteral("humidity"));
        humidity && *humidity >= 0 && *humidity <= 100)
        forecast.humidity = int(std::lround(*humidity));
    readDetails(map, forecast);
    return forecast;
}

bool Forecast::isOld(const QDateTime &now) const
{
    return updated.isValid() && updated.secsTo(now) > kFreshSeconds;
}

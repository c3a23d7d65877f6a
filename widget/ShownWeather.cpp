#include "ShownWeather.h"

#include "JsonValue.h"
#include "Localized.h"

#include <cmath>

namespace nimbara {

namespace {

// The temperature cut toward zero, if it is a number within the plausible range; toCelsius reads
// the member's unit as Celsius.
template <typename ToCelsius>
std::optional<qint32> plausibleTemperature(const QVariant &value, ToCelsius toCelsius)
{
    const std::optional<double> read = jsonNumber(value);
    if (!read)
        return std::nullopt;
    const double number = *read;
    if (std::fabs(toCelsius(number)) > ShownWeather::kPlausibleCelsius)
        return std::nullopt;
    return qint32(std::trunc(number));
}

// A member's text upper-cased (language-independent); what is not text reads as empty like a missing one.
QString upperTextIn(const QVariantMap &data, const QString &member)
{
    return jsonText(data.value(member)).toUpper();
}

struct NoticeTexts
{
    const char *weatherLine;
    const char *placeLine;
};

NoticeTexts textsOf(ShownWeather::Notice notice)
{
    switch (notice) {
    case ShownWeather::Notice::None:
    case ShownWeather::Notice::Updating:
        break;
    case ShownWeather::Notice::OutdatedVersion:
        return {"OUTDATED_VERSION", "PLEASE_UPDATE_APPLICATION"};
    case ShownWeather::Notice::Refused:
        return {"BLACKLIST", "DATA_DOWNLOAD_ERROR"};
    case ShownWeather::Notice::LocationServicesOff:
        return {"LOCATION_SERVICES_DISABLED", "LOCATION_SERVICES_ENABLE"};
    case ShownWeather::Notice::LocationDenied:
        return {"LOCATION_DENIED_TITLE", "LOCATION_DENIED_SUBTITLE"};
    case ShownWeather::Notice::LocationUnknown:
        return {"LOCATION_UNKNOWN_TITLE", "LOCATION_UNKNOWN_SUBTITLE"};
    }
    return {"UPDATING_WEATHER", "PLEASE_WAIT"};
}

} // namespace

std::optional<ShownWeather::Reading> ShownWeather::readingOf(const QVariant &data)
{
    if (data.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = data.toMap();
    const auto celsius =
        plausibleTemperature(map.value(QStringLiteral("celsius")), [](double c) { return c; });
    const auto other = plausibleTemperature(map.value(QStringLiteral("temp")),
                                            [](double f) { return (f - 32.0) * 5.0 / 9.0; });
    if (!celsius || !other)
        return std::nullopt;
    return Reading{data,
                   *celsius,
                   *other,
                   upperTextIn(map, QStringLiteral("condition")),
                   upperTextIn(map, QStringLiteral("location")),
                   Forecast::fromData(data)};
}

ShownWeather ShownWeather::withNotice(Notice notice) const
{
    ShownWeather shown = *this;
    shown.m_notice = notice == Notice::None ? Notice::Updating : notice;
    shown.m_reading.reset();
    return shown;
}

ShownWeather ShownWeather::withReading(const Reading &reading, bool celsius) const
{
    ShownWeather shown = *this;
    shown.m_notice = Notice::None;
    shown.m_reading = reading;
    shown.m_celsius = celsius;
    return shown;
}

ShownWeather ShownWeather::withUnit(bool celsius) const
{
    ShownWeather shown = *this;
    shown.m_celsius = celsius;
    return shown;
}

ShownWeather ShownWeather::withUnreachableSince(const QDateTime &since) const
{
    ShownWeather shown = *this;
    shown.m_unreachableSince = since;
    return shown;
}

ShownWeather ShownWeather::withWarnings(const Warnings &warnings) const
{
    ShownWeather shown = *this;
    shown.m_warnings = warnings;
    return shown;
}

std::optional<Warning::Severity> ShownWeather::markedSeverity() const
{
    // Minor warnings ("no particular awareness needed") would keep a mark up most days in many
    // regions: a mark that is always there is one nobody looks at. They stay in the panel. A warning
    // of unknown severity may matter: it gets the neutral mark where nothing ranks above it.
    std::optional<Warning::Severity> marked;
    for (const Warning &warning : m_warnings)
        if (warning.severity != Warning::Severity::Minor && (!marked || warning.severity > *marked))
            marked = warning.severity;
    return marked;
}

QString ShownWeather::markText() const
{
    const auto marked = markedSeverity();
    for (const Warning &warning : m_warnings)
        if (marked && warning.severity == *marked)
            return warning.title();
    return QString();
}

std::optional<qint32> ShownWeather::temperature() const
{
    if (!m_reading)
        return std::nullopt;
    return m_celsius ? m_reading->celsius : m_reading->other;
}

QString ShownWeather::temperatureText() const
{
    const auto degrees = temperature();
    return degrees ? QString::number(*degrees) + QChar(0x00B0) : QString();
}

QString ShownWeather::weatherLine() const
{
    if (!m_reading)
        return localized(textsOf(m_notice).weatherLine);
    return QStringLiteral("%1, %2").arg(temperatureText(), localized(m_reading->condition));
}

QString ShownWeather::placeLine() const
{
    return m_reading ? m_reading->place : localized(textsOf(m_notice).placeLine);
}

} // namespace nimbara

#pragma once

#include "Forecast.h"
#include "Warnings.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace nimbara {

// What the widget shows, as one value: the reading of the last weather answer, or the notice that
// stands in its place in the lines and why; the unit; whether the service answers. The weather and
// place lines, the units button, the tray, the Forecast panel and the accessibility texts are views
// of it: they render this value and never read each other's text.
class ShownWeather
{
public:
    // Why the lines show no reading. Each has the two texts that the lines then show.
    enum class Notice {
        None, // the lines show the reading
        Updating,
        OutdatedVersion,
        Refused, // the service's blacklist
        LocationServicesOff,
        LocationDenied,
        LocationUnknown,
    };

    // The weather of one answer, as the lines use it.
    struct Reading
    {
        QVariant data; // the answer's weather data, for the views that tell more (freshness, forecast)
        qint32 celsius = 0;
        qint32 other = 0;  // the unit of the data's "temp"
        QString condition; // upper-cased, before its localized lookup
        QString place;     // upper-cased
        Forecast forecast;

        friend bool operator==(const Reading &a, const Reading &b) { return a.data == b.data; }
    };

    // A temperature beyond this many degrees Celsius either way is no reading.
    static constexpr double kPlausibleCelsius = 100.0;
    // The reading of a weather answer's data; none where it has no weather to show: not an object,
    // no temperature in either unit, or one that is not a plausible number.
    static std::optional<Reading> readingOf(const QVariant &data);

    Notice notice() const { return m_notice; }
    // The reading while the lines show it; none under a notice.
    const std::optional<Reading> &reading() const { return m_reading; }
    bool showsReading() const { return m_reading.has_value(); }
    // This value with a notice in the lines instead of the reading (None is taken as Updating).
    ShownWeather withNotice(Notice notice) const;
    // This value with the lines showing a reading in the unit chosen.
    ShownWeather withReading(const Reading &reading, bool celsius) const;
    // The unit the temperatures are shown in ("celsius" setting).
    bool celsius() const { return m_celsius; }
    ShownWeather withUnit(bool celsius) const;
    // The first of the check ticks in a row that found no service, once there are two of them;
    // invalid while the service answers.
    QDateTime unreachableSince() const { return m_unreachableSince; }
    ShownWeather withUnreachableSince(const QDateTime &since) const;

    // The official warnings in force for the place shown, most severe first. They outlive a notice in
    // the lines: a warning is about the place, not about the last answer.
    const Warnings &warnings() const { return m_warnings; }
    ShownWeather withWarnings(const Warnings &warnings) const;
    // The colour of the mark beside the weather line: that of the most severe warning; none where
    // there is no warning worth a mark (see WarningMark::colourOf).
    std::optional<Warning::Severity> markedSeverity() const;
    // What the mark says to a pointer and a screen reader: the most severe warning's headline; empty
    // without a mark.
    QString markText() const;

    // The weather line ("21°, RAIN") and the place line ("LONDON"), or the notice's two texts.
    QString weatherLine() const;
    QString placeLine() const;
    // The temperature in the unit shown; none under a notice.
    std::optional<qint32> temperature() const;
    // "21°": the temperature as the weather line writes it; empty under a notice.
    QString temperatureText() const;
    // The weather data of the reading shown; null under a notice.
    QVariant weatherData() const { return m_reading ? m_reading->data : QVariant(); }

    friend bool operator==(const ShownWeather &, const ShownWeather &) = default;

private:
    Notice m_notice = Notice::Updating;
    std::optional<Reading> m_reading;
    bool m_celsius = true;
    QDateTime m_unreachableSince;
    Warnings m_warnings;
};

} // namespace nimbara

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The forecast members of the weather data, as the service sends them beside the three lines'
// members: read from the data map, checked member by member; what is missing or of the wrong type
// is left out, so that data without them (an older service) gives an empty forecast. Texts come
// without the characters that would reorder or hide what is shown (JsonValue.h). How it reads to
// people is the panels' (WeatherTexts.h).
struct Forecast
{
    // A temperature in both units, rounded by the service.
    struct Temperature
    {
        int celsius = 0;
        int other = 0; // the unit of the data's "temp"
        int in(bool celsiusSetting) const { return celsiusSetting ? celsius : other; }
    };

    struct Hour
    {
        QDateTime time; // in the place's offset from UTC
        Temperature temperature;
        QString condition;
        double precipitation = 0;       // mm
        std::optional<int> probability; // percent
        bool day = true;
    };

    // One day of the week ahead, in the place's calendar.
    struct Day
    {
        QDate date;
        Temperature high;
        Temperature low;
        QString condition;
        std::optional<double> precipitation; // mm over the day
        std::optional<int> probability;      // percent, the day's highest
    };

    struct Wind
    {
        int kmh = 0;
        int mph = 0;
        int ms = 0;
        std::optional<int> direction; // degrees it comes from, 0 = north
    };

    // The next hour's precipitation, each step from its start; basis says where the figure comes from
    // and how finely it may be told.
    struct NextHour
    {
        enum class Basis { Radar, Model15, Hourly };
        struct Step
        {
            QDateTime time;
            double precipitation = 0;       // mm over the step
            std::optional<double> rain;     // mm
            std::optional<double> snowfall; // cm
        };
        Basis basis = Basis::Hourly;
        int minutes = 60;  // each step's length: 5, 15 or 60
        QList<Step> steps; // in order, without gaps
    };

    struct Uv
    {
        std::optional<int> now;
        std::optional<int> max; // today's
    };

    struct Pressure
    {
        int hpa = 0;
        double inHg = 0;
        int mmHg = 0;
        QString trend; // "rising", "falling", "steady", or empty when not given
    };

    struct Visibility
    {
        int metres = 0;
        double miles = 0;
    };

    // The air quality index in the scale of the place's region, its band (the scale's own name) and
    // the pollutant that sets it (empty when not given).
    struct Air
    {
        QString scale; // "eaqi" or "usaqi"
        int index = 0;
        QString band;
        QString pollutant; // "pm2_5", "pm10", "ozone", "nitrogen_dioxide", "sulphur_dioxide"
    };

    struct Moon
    {
        QString phase;        // "new", "waxing-crescent", … "waning-crescent"
        int illumination = 0; // percent lit
        QString rise;         // "HH:mm" local time of the place, empty when it does not rise that day
        QString set;
        std::optional<bool> up; // without rise and set: above the horizon all day, or below
    };

    QString location;
    QString provider;
    QDateTime updated; // invalid when not given
    std::optional<Temperature> high;
    std::optional<Temperature> low;
    QString sunrise; // "06:12", local time of the place
    QString sunset;
    QList<Hour> hourly;
    QList<Day> daily; // the next 7 days, today first
    std::optional<Temperature> feelsLike;
    std::optional<Wind> wind;
    std::optional<int> humidity; // percent
    // The details, sent to clients that ask for them ("v7"); each absent where the provider lacks it.
    std::optional<NextHour> nextHour;
    std::optional<Uv> uv;
    std::optional<Pressure> pressure;
    std::optional<Visibility> visibility;
    std::optional<Temperature> dewPoint;
    std::optional<Air> air;
    std::optional<Moon> moon;

    static Forecast fromData(const QVariant &data);

    // A reading older than this says so.
    static constexpr qint64 kFreshSeconds = 2 * 3600;
    bool isOld(const QDateTime &now) const;
};

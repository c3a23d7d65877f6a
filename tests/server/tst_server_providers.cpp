#include "ServerTestSupport.h"
#include "core/ServiceLog.h"
#include "weather/AirQuality.h"
#include "weather/Conditions.h"
#include "weather/ForecastJson.h"
#include "weather/LocalTime.h"
#include "weather/Moon.h"
#include "weather/Nowcast.h"
#include "weather/Providers.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace nimbara::server;
using namespace nimbara::server::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray conditionText(std::optional<std::string_view> condition)
{
    return condition ? bytes(*condition) : QByteArray("-");
}

// Minutes since midnight of "HH:MM".
int clockMinutes(const std::string &text)
{
    return text.size() == 5 ? std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2)) : -1;
}

// An hour's temperature in the fixtures: falls towards the night, so that today's range is known.
double fixtureCelsius(int hour)
{
    return 20 - std::abs(hour % 24 - 14) * 0.5;
}

// Rain in the fixtures from 14:00 to 16:59 local time, dry otherwise.
bool fixtureRains(int hour)
{
    return hour % 24 >= 14 && hour % 24 <= 16;
}

std::string civil(Seconds at)
{
    return localTimeText(at, 0).substr(0, 16);
}

// An Open-Meteo answer with timezone=auto: local times, two days of hours from local midnight.
std::string openMeteoForecast(const std::string &localNow, int offsetSeconds, bool probability)
{
    const Seconds now = *parseCivilTime(localNow);
    const Seconds midnight = std::chrono::floor<std::chrono::days>(now);
    nlohmann::json hourly{{"time", nlohmann::json::array()},
                          {"temperature_2m", nlohmann::json::array()},
                          {"weather_code", nlohmann::json::array()},
                          {"precipitation", nlohmann::json::array()},
                          {"precipitation_probability", nlohmann::json::array()},
                          {"is_day", nlohmann::json::array()}};
    for (int hour = 0; hour < 48; ++hour) {
        hourly["time"].push_back(civil(midnight + std::chrono::hours(hour)));
        hourly["temperature_2m"].push_back(fixtureCelsius(hour));
        hourly["weather_code"].push_back(fixtureRains(hour) ? 61 : 2);
        hourly["precipitation"].push_back(fixtureRains(hour) ? 1.25 : 0.0);
        hourly["precipitation_probability"].push_back(
            probability ? nlohmann::json(fixtureRains(hour) ? 80 : 5) : nlohmann::json());
        hourly["is_day"].push_back(hour % 24 >= 6 && hour % 24 < 21 ? 1 : 0);
    }
    nlohmann::json daily{{"time", nlohmann::json::array()},
                         {"temperature_2m_max", {20.4, 19}},
                         {"temperature_2m_min", {12.6, 11}},
                         {"sunrise", nlohmann::json::array()},
                         {"sunset", nlohmann::json::array()}};
    for (int day = 0; day < 2; ++day) {
        const std::string date = civil(midnight + std::chrono::days(day)).substr(0, 10);
        daily["time"].push_back(date);
        daily["sunrise"].push_back(date + "T05:3" + std::to_string(day));
        daily["sunset"].push_back(date + "T20:2" + std::to_string(day));
    }
    nlohmann::json answer{{"latitude", 51.5},
                          {"longitude", -0.1},
                          {"utc_offset_seconds", offsetSeconds},
                          {"current_units", {{"temperature_2m", "°C"}}},
                          {"current", {{"time", localNow}, {"temperature_2m", 17.2}, {"weather_code", 61}}},
                          {"hourly", hourly},
                          {"daily", daily}};
    return answer.dump();
}

// A MET Norway compact answer: UTC times, hourly steps for 60 hours, then six-hourly ones.
std::string metNorwayForecast(const std::string &utcNow, int offsetSeconds, bool probability)
{
    const Seconds now = *parseCivilTime(utcNow);
    nlohmann::json series = nlohmann::json::array();
    for (int step = 0; step < 72; step += step < 60 ? 1 : 6) {
        const Seconds at = now + std::chrono::hours(step);
        const int localHour = static_cast<int>(
            std::chrono::floor<std::chrono::hours>(
                at + std::chrono::seconds(offsetSeconds) -
                std::chrono::floor<std::chrono::days>(at + std::chrono::seconds(offsetSeconds)))
                .count());
        nlohmann::json details{{"precipitation_amount", fixtureRains(localHour) ? 1.25 : 0.0}};
        if (probability)
            details["probability_of_precipitation"] = fixtureRains(localHour) ? 80 : 5;
        nlohmann::json data{{"instant", {{"details", {{"air_temperature", fixtureCelsius(localHour)}}}}}};
        const nlohmann::json period{
            {"summary", {{"symbol_code", fixtureRains(localHour) ? "rain" : "cloudy"}}},
            {"details", details}};
        data[step < 60 ? "next_1_hours" : "next_6_hours"] = period;
        series.push_back({{"time", civil(at) + ":00Z"}, {"data", data}});
    }
    return nlohmann::json{{"properties", {{"timeseries", series}}}}.dump();
}

int localHourAt(Seconds at, int offsetSeconds)
{
    const auto local = at + std::chrono::seconds(offsetSeconds);
    return static_cast<int>(
        std::chrono::floor<std::chrono::hours>(local - std::chrono::floor<std::chrono::days>(local)).count());
}

// A week of Open-Meteo with the current details: eight daily rows from the local date of localNow,
// the sun a minute later each day, the fourth day without a probability.
std::string openMeteoWeek(const std::string &localNow, int offsetSeconds, const std::string &sunrise)
{
    auto answer = nlohmann::json::parse(openMeteoForecast(localNow, offsetSeconds, true));
    answer["current"].update({{"apparent_temperature", 15.6},
                              {"relative_humidity_2m", 81},
                              {"wind_speed_10m", 14.8},
                              {"wind_direction_10m", 226}});
    answer["current_units"].update({{"apparent_temperature", "°C"}, {"wind_speed_10m", "km/h"}});
    nlohmann::json daily;
    const Seconds midnight = std::chrono::floor<std::chrono::days>(*parseCivilTime(localNow));
    for (int day = 0; day < 8; ++day) {
        const std::string date = civil(midnight + std::chrono::days(day)).substr(0, 10);
        daily["time"].push_back(date);
        daily["temperature_2m_max"].push_back(20 + day);
        daily["temperature_2m_min"].push_back(10 + day);
        daily["weather_code"].push_back(day % 2 ? 61 : 2);
        daily["precipitation_sum"].push_back(day % 2 ? 4.25 : 0.0);
        daily["precipitation_probability_max"].push_back(day == 3 ? nlohmann::json()
                                                                  : nlohmann::json(10 * day));
        daily["sunrise"].push_back(date + "T" + sunrise);
        daily["sunset"].push_back(date + "T19:5" + std::to_string(day));
    }
    answer["daily"] = daily;
    return answer.dump();
}

// A MET Norway week: hourly steps for the first two days, then six-hourly ones at 00, 06, 12 and 18
// UTC for a week more. Local hours (by offsets) decide the values: rain from 14:00 to 16:59 (0.5 mm an
// hour, 3 mm in a six-hour period that starts in it), temperatures as fixtureCelsius plus the day
// after today. Every hourly step also carries a six-hour period, which must not be counted twice.
std::string metNorwayWeek(const std::string &utcNow, const ZoneOffsets &offsets, bool probability)
{
    const Seconds now = *parseCivilTime(utcNow);
    const long today = localDay(now, offsets(0, 0, now));
    std::vector<Seconds> steps;
    for (int hour = 0; hour < 48; ++hour)
        steps.push_back(now + std::chrono::hours(hour));
    Seconds later = steps.back() + std::chrono::hours(1);
    while (localHourAt(later, 0) % 6 != 0)
        later += std::chrono::hours(1);
    for (; later < now + std::chrono::days(9); later += std::chrono::hours(6))
        steps.push_back(later);
    nlohmann::json series = nlohmann::json::array();
    for (const Seconds at : steps) {
        const bool hourly = at < now + std::chrono::hours(48);
        const int offset = offsets(0, 0, at);
        const int hour = localHourAt(at, offset);
        const bool sixHoursRain = hour <= 16 && hour + 6 > 14;
        const nlohmann::json sixHours{{"summary", {{"symbol_code", sixHoursRain ? "rain" : "cloudy"}}},
                                      {"details", {{"precipitation_amount", sixHoursRain ? 3.0 : 0.0}}}};
        nlohmann::json data{
            {"instant",
             {{"details",
               {{"air_temperature", fixtureCelsius(hour) + static_cast<double>(localDay(at, offset) - today)},
                {"wind_speed", 4.2},
                {"wind_from_direction", 315},
                {"relative_humidity", 60}}}}},
            {"next_6_hours", sixHours}};
        if (hourly) {
            nlohmann::json details{{"precipitation_amount", fixtureRains(hour) ? 0.5 : 0.0}};
            if (probability)
                details["probability_of_precipitation"] = fixtureRains(hour) ? 80 : 5;
            data["next_1_hours"] = {{"summary", {{"symbol_code", fixtureRains(hour) ? "rain" : "cloudy"}}},
                                    {"details", details}};
        }
        series.push_back({{"time", civil(at) + ":00Z"}, {"data", data}});
    }
    return nlohmann::json{{"properties", {{"timeseries", series}}}}.dump();
}

// Open-Meteo with today's details at 12:15 local: the current values, the pressure three hours before,
// today's UV maximum and two hours of quarters from 12:15 (each the sum over the quarter that ends
// then): dry until 12:45, then 0.2 mm more each quarter, snow from 13:00.
nlohmann::json openMeteoDetails(int offsetSeconds)
{
    auto answer = nlohmann::json::parse(openMeteoWeek("2024-05-01T12:15", offsetSeconds, "05:30"));
    answer["current"].update(
        {{"pressure_msl", 1008.4}, {"visibility", 24140}, {"dew_point_2m", 9.4}, {"uv_index", 5.35}});
    answer["current_units"].update({{"pressure_msl", "hPa"}, {"visibility", "m"}, {"dew_point_2m", "°C"}});
    for (int hour = 0; hour < 48; ++hour)
        answer["hourly"]["pressure_msl"].push_back(hour == 9 ? 1010.0 : 1000.0);
    answer["daily"]["uv_index_max"] = {6.8, 7.1, 7.3, 7, 6, 5, 4, 3};
    nlohmann::json quarters{{"time", nlohmann::json::array()},
                            {"precipitation", nlohmann::json::array()},
                            {"rain", nlohmann::json::array()},
                            {"snowfall", nlohmann::json::array()}};
    const Seconds first = *parseCivilTime("2024-05-01T12:15");
    for (int quarter = 0; quarter < 8; ++quarter) {
        const double mm = quarter < 3 ? 0.0 : 0.2 * (quarter - 2);
        const bool snow = quarter >= 4;
        quarters["time"].push_back(civil(first + std::chrono::minutes(15 * quarter)));
        quarters["precipitation"].push_back(mm);
        quarters["rain"].push_back(snow ? 0.0 : mm);
        quarters["snowfall"].push_back(snow ? mm * 0.7 : 0.0);
    }
    answer["minutely_15"] = quarters;
    answer["minutely_15_units"] = {
        {"time", "iso8601"}, {"precipitation", "mm"}, {"rain", "mm"}, {"snowfall", "cm"}};
    return answer;
}

// MET Norway's nowcast from 10:10 UTC in 5-minute steps for 90 minutes: dry for 20 minutes, then
// 1.2 mm an hour more each step.
nlohmann::json metNowcast(const std::string &coverage)
{
    nlohmann::json series = nlohmann::json::array();
    const Seconds first = *parseCivilTime("2024-05-01T10:10");
    for (int step = 0; step < 18; ++step)
        series.push_back({{"time", civil(first + std::chrono::minutes(5 * step)) + ":00Z"},
                          {"data",
                           {{"instant",
                             {{"details",
                               {{"air_temperature", 8.5},
                                {"precipitation_rate", step < 4 ? 0.0 : 1.2 * (step - 3)}}}}}}}});
    return {{"type", "Feature"},
            {"properties", {{"meta", {{"radar_coverage", coverage}}}, {"timeseries", series}}}};
}

} // namespace

class TestServerProviders : public QObject
{
    Q_OBJECT

private slots:
    void wmoCodes_mapToConditionNames_data();
    void wmoCodes_mapToConditionNames();
    void metSymbols_mapToConditionNames_data();
    void metSymbols_mapToConditionNames();
    void forecast_mapsBothProvidersToOneShape_data();
    void forecast_mapsBothProvidersToOneShape();
    void forecast_withoutBlocksKeepsCurrentWeather();
    void sunTimes_matchPublishedTables_data();
    void sunTimes_matchPublishedTables();
    void moon_matchesPublishedTables_data();
    void moon_matchesPublishedTables();
    void feelsLike_matchesNwsTables_data();
    void feelsLike_matchesNwsTables();
    void week_openMeteoDailyRowsFromToday_data();
    void week_openMeteoDailyRowsFromToday();
    void week_metNorwayFromHoursThenSixHours_data();
    void week_metNorwayFromHoursThenSixHours();
    void week_travelsThroughCacheAndGateJson();
    void nextHour_basisByPlace_data();
    void nextHour_basisByPlace();
    void details_plausibleOrLeftOut_data();
    void details_plausibleOrLeftOut();
    void details_travelThroughCacheAndOnlyIntoTheirJson();
    void metNorway_fillsWhatItHasAndLeavesOutTheRest();
    void nowcast_radarOnlyWhereItCovers_data();
    void nowcast_radarOnlyWhereItCovers();
    void air_inTheScaleOfTheRegion_data();
    void air_inTheScaleOfTheRegion();
    void air_fetchedOncePerCellAndHour();
    void openMeteo_asksCurrentValuesAndReadsThem();
    void openMeteo_refusesOtherUnits();
    void metNorway_fourDecimalsAndContactInUserAgent();
    void metNorway_symbolFromLongerPeriodWhenHourMissing();
    void httpGet_limitsSizeAndTime();
    void failover_secondAnswersWhenFirstFails();
};

void TestServerProviders::wmoCodes_mapToConditionNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("condition");
    const std::pair<std::vector<int>, const char *> groups[] = {
        {{0, 1}, "clear"},
        {{2}, "partly-cloudy"},
        {{3}, "cloudy"},
        {{45, 48}, "fog"},
        {{51, 53, 55}, "drizzle"},
        {{56, 57, 66, 67}, "freezing-rain"},
        {{61, 63, 65}, "rain"},
        {{80, 81, 82}, "showers"},
        {{71, 73, 75, 77, 85, 86}, "snow"},
        {{95, 96, 99}, "thunderstorm"},
        {{-1, 4, 50, 100}, "-"},
    };
    for (const auto &[codes, condition] : groups) {
        for (int code : codes)
            QTest::addRow("%d", code) << code << QByteArray(condition);
    }
}

void TestServerProviders::wmoCodes_mapToConditionNames()
{
    QFETCH(int, code);
    QFETCH(QByteArray, condition);
    QCOMPARE(conditionText(conditionForWmoCode(code)), condition);
}

void TestServerProviders::metSymbols_mapToConditionNames_data()
{
    QTest::addColumn<std::string>("symbol");
    QTest::addColumn<QByteArray>("condition");
    const std::pair<const char *, const char *> rows[] = {
        {"clearsky_day", "clear"},
        {"fair_night", "clear"},
        {"partlycloudy_polartwilight", "partly-cloudy"},
        {"cloudy", "cloudy"},
        {"fog", "fog"},
        {"lightrain", "rain"},
        {"heavyrain", "rain"},
        {"rainshowers_day", "showers"},
        {"heavyrainshowers_night", "showers"},
        {"sleet", "snow"},
        {"lightsleetshowers_day", "snow"},
        {"snow", "snow"},
        {"heavysnowshowers_polartwilight", "snow"},
        {"rainandthunder", "thunderstorm"},
        {"lightssleetshowersandthunder_day", "thunderstorm"},
        {"heavysnowandthunder", "thunderstorm"},
        {"sunny", "-"},
        {"", "-"},
    };
    for (const auto &[symbol, condition] : rows)
        QTest::newRow(*symbol ? symbol : "empty") << std::string(symbol) << QByteArray(condition);
}

void TestServerProviders::metSymbols_mapToConditionNames()
{
    QFETCH(std::string, symbol);
    QFETCH(QByteArray, condition);
    QCOMPARE(conditionText(conditionForMetSymbol(symbol)), condition);
}

void TestServerProviders::forecast_mapsBothProvidersToOneShape_data()
{
    QTest::addColumn<QByteArray>("provider");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("updated");
    QTest::addColumn<QByteArray>("firstHour");
    QTest::addColumn<QByteArray>("lastHour");
    QTest::addColumn<QByteArray>("sunrise");
    QTest::addColumn<QByteArray>("sunset");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("low");
    QTest::addColumn<bool>("probability");

    // Open-Meteo gives local times, today's range and the sun itself.
    QTest::newRow("open-meteo normal day")
        << QByteArray("open-meteo") << openMeteoForecast("2024-05-01T12:15", 3600, true) << 51.5 << -0.1 << 0
        << QByteArray("2024-05-01T12:15+01:00") << QByteArray("2024-05-01T12:00+01:00")
        << QByteArray("2024-05-02T11:00+01:00") << QByteArray("05:30") << QByteArray("20:20") << 20.4 << 12.6
        << true;
    QTest::newRow("open-meteo day crossing midnight")
        << QByteArray("open-meteo") << openMeteoForecast("2024-05-01T22:45", 7200, true) << 52.5 << 13.4 << 0
        << QByteArray("2024-05-01T22:45+02:00") << QByteArray("2024-05-01T22:00+02:00")
        << QByteArray("2024-05-02T21:00+02:00") << QByteArray("05:30") << QByteArray("20:20") << 20.4 << 12.6
        << true;
    QTest::newRow("open-meteo half-hour offset")
        << QByteArray("open-meteo") << openMeteoForecast("2024-05-01T17:40", 19800, true) << 28.6 << 77.2 << 0
        << QByteArray("2024-05-01T17:40+05:30") << QByteArray("2024-05-01T17:00+05:30")
        << QByteArray("2024-05-02T16:00+05:30") << QByteArray("05:30") << QByteArray("20:20") << 20.4 << 12.6
        << true;
    QTest::newRow("open-meteo missing probability")
        << QByteArray("open-meteo") << openMeteoForecast("2024-05-01T12:15", 3600, false) << 51.5 << -0.1 << 0
        << QByteArray("2024-05-01T12:15+01:00") << QByteArray("2024-05-01T12:00+01:00")
        << QByteArray("2024-05-02T11:00+01:00") << QByteArray("05:30") << QByteArray("20:20") << 20.4 << 12.6
        << false;
    // MET Norway gives UTC: the offset comes from the place, the sun is computed, today's range is
    // that of the hours left today. Sun times by NOAA's solar calculator for these places and days.
    QTest::newRow("met-norway normal day")
        << QByteArray("met-norway") << metNorwayForecast("2024-05-01T11:00:00Z", 3600, true) << 51.5 << -0.1
        << 3600 << QByteArray("2024-05-01T12:00+01:00") << QByteArray("2024-05-01T12:00+01:00")
        << QByteArray("2024-05-02T11:00+01:00") << QByteArray("05:31") << QByteArray("20:24") << 20.0 << 15.5
        << true;
    QTest::newRow("met-norway day crossing midnight")
        << QByteArray("met-norway") << metNorwayForecast("2024-05-01T20:00:00Z", 32400, true) << 35.68
        << 139.77 << 32400 << QByteArray("2024-05-02T05:00+09:00") << QByteArray("2024-05-02T05:00+09:00")
        << QByteArray("2024-05-03T04:00+09:00") << QByteArray("04:48") << QByteArray("18:28") << 20.0 << 15.5
        << true;
    QTest::newRow("met-norway half-hour offset")
        << QByteArray("met-norway") << metNorwayForecast("2024-05-01T12:00:00Z", 19800, true) << 28.61
        << 77.21 << 19800 << QByteArray("2024-05-01T17:30+05:30") << QByteArray("2024-05-01T17:30+05:30")
        << QByteArray("2024-05-02T16:30+05:30") << QByteArray("05:40") << QByteArray("18:56") << 18.5 << 15.5
        << true;
    QTest::newRow("met-norway missing probability")
        << QByteArray("met-norway") << metNorwayForecast("2024-05-01T11:00:00Z", 3600, false) << 51.5 << -0.1
        << 3600 << QByteArray("2024-05-01T12:00+01:00") << QByteArray("2024-05-01T12:00+01:00")
        << QByteArray("2024-05-02T11:00+01:00") << QByteArray("05:31") << QByteArray("20:24") << 20.0 << 15.5
        << false;
}

void TestServerProviders::forecast_mapsBothProvidersToOneShape()
{
    QFETCH(QByteArray, provider);
    QFETCH(std::string, body);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, offset);
    QFETCH(QByteArray, updated);
    QFETCH(QByteArray, firstHour);
    QFETCH(QByteArray, lastHour);
    QFETCH(QByteArray, sunrise);
    QFETCH(QByteArray, sunset);
    QFETCH(double, high);
    QFETCH(double, low);
    QFETCH(bool, probability);

    std::string error;
    const auto fixedOffset = [offset](double, double, Seconds) {
        return offset;
    };
    const auto reading = provider == "open-meteo"
                             ? OpenMeteoProvider::parse(body, error)
                             : MetNorwayProvider::parse(body, latitude, longitude, fixedOffset, error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(bytes(reading->provider),
             provider == "open-meteo" ? QByteArray("Open-Meteo") : QByteArray("MET Norway"));
    QCOMPARE(bytes(reading->updated), updated);
    QCOMPARE(reading->todayHigh, std::optional(high));
    QCOMPARE(reading->todayLow, std::optional(low));
    // The sunrise equation and NOAA's fuller calculation differ by a minute or two.
    QVERIFY2(std::abs(clockMinutes(reading->sunrise) - clockMinutes(sunrise.toStdString())) <= 2,
             reading->sunrise.c_str());
    QVERIFY2(std::abs(clockMinutes(reading->sunset) - clockMinutes(sunset.toStdString())) <= 2,
             reading->sunset.c_str());

    QCOMPARE(reading->hourly.size(), size_t(24));
    QCOMPARE(bytes(reading->hourly.front().time()), firstHour);
    QCOMPARE(bytes(reading->hourly.back().time()), lastHour);
    const auto localHour = [](const HourForecast &hour) {
        return std::stoi(hour.time().substr(11, 2));
    };
    for (const HourForecast &hour : reading->hourly) {
        const int at = localHour(hour);
        QCOMPARE(hour.celsius, fixtureCelsius(at));
        QCOMPARE(bytes(hour.condition), fixtureRains(at)           ? QByteArray("rain")
                                        : provider == "open-meteo" ? QByteArray("partly-cloudy")
                                                                   : QByteArray("cloudy"));
        QCOMPARE(hour.precipitation, fixtureRains(at) ? 1.25 : 0.0);
        QCOMPARE(hour.probability,
                 probability ? std::optional<double>(fixtureRains(at) ? 80 : 5) : std::nullopt);
        if (at == 2 || at == 14)
            QVERIFY2(hour.day == (at == 14), hour.time().c_str());
    }
}

void TestServerProviders::forecast_withoutBlocksKeepsCurrentWeather()
{
    // An answer of the current weather only (or with broken forecast parts) is still the weather.
    std::string error;
    auto reading = OpenMeteoProvider::parse(openMeteoAnswer(12, 3), error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(bytes(reading->provider), QByteArray("Open-Meteo"));
    QCOMPARE(bytes(reading->updated), QByteArray("2024-05-01T12:00+00:00"));
    QVERIFY(reading->hourly.empty());
    QVERIFY(!reading->todayHigh);
    QVERIFY(reading->sunrise.empty());

    reading = OpenMeteoProvider::parse(
        R"({"utc_offset_seconds":99999999,"current":{"time":"2024-05-01T12:00","temperature_2m":1,"weather_code":0},)"
        R"("hourly":{"time":["2024-05-01T12:00"],"temperature_2m":[1],"weather_code":[0]}})",
        error);
    QVERIFY2(reading, error.c_str());
    QVERIFY(reading->updated.empty());
    QVERIFY(reading->hourly.empty());

    // Hours without a temperature or a known condition are left out; nonsense amounts read as none.
    reading = OpenMeteoProvider::parse(
        R"({"current":{"time":"2024-05-01T12:00","temperature_2m":1,"weather_code":0},)"
        R"("hourly":{"time":["2024-05-01T12:00","2024-05-01T13:00","2024-05-01T14:00","2024-05-01T15:00"],)"
        R"("temperature_2m":[1,null,3,4],"weather_code":[0,0,42,3],"precipitation":[-1,0,0,"x"],)"
        R"("precipitation_probability":[101,0,0,50]}})",
        error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(reading->hourly.size(), size_t(2));
    QCOMPARE(bytes(reading->hourly[1].time()), QByteArray("2024-05-01T15:00+00:00"));
    QCOMPARE(reading->hourly[0].precipitation, 0.0);
    QCOMPARE(reading->hourly[0].probability, std::nullopt);
    QCOMPARE(reading->hourly[1].probability, std::optional(50.0));

    reading = MetNorwayProvider::parse(metNorwayAnswer(4, "cloudy"), 51.5, -0.1,
                                       MetNorwayProvider::nauticalOffsets(), error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(bytes(reading->updated), QByteArray("2024-05-01T12:00+00:00"));
    QCOMPARE(reading->hourly.size(), size_t(1));
}

void TestServerProviders::sunTimes_matchPublishedTables_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("sunrise");
    QTest::addColumn<QByteArray>("sunset");
    QTest::newRow("London midsummer")
        << 51.5074 << -0.1278 << QByteArray("2024-06-21") << QByteArray("Europe/London")
        << QByteArray("04:43") << QByteArray("21:22");
    QTest::newRow("Sydney winter") << -33.8688 << 151.2093 << QByteArray("2024-06-21")
                                   << QByteArray("Australia/Sydney") << QByteArray("07:00")
                                   << QByteArray("16:54");
    QTest::newRow("Kathmandu") << 27.7172 << 85.3240 << QByteArray("2024-01-15")
                               << QByteArray("Asia/Kathmandu") << QByteArray("06:56") << QByteArray("17:30");
    QTest::newRow("Tromsø polar day") << 69.6492 << 18.9553 << QByteArray("2024-06-21")
                                      << QByteArray("Europe/Oslo") << QByteArray("-") << QByteArray("-");
    QTest::newRow("Tromsø polar night") << 69.6492 << 18.9553 << QByteArray("2024-12-21")
                                        << QByteArray("Europe/Oslo") << QByteArray("-") << QByteArray("-");
}

void TestServerProviders::sunTimes_matchPublishedTables()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, sunrise);
    QFETCH(QByteArray, sunset);
    const Seconds noon = *parseCivilTime(date.toStdString() + "T12:00");
    const auto offset = zoneOffset(zone.toStdString(), noon);
    QVERIFY(offset);
    const SunTimes sun = sunTimes(latitude, longitude, localDay(noon, *offset));
    if (sunrise == "-") {
        QCOMPARE(sun.kind, date.endsWith("06-21") ? SunTimes::Kind::alwaysUp : SunTimes::Kind::alwaysDown);
        return;
    }
    QCOMPARE(sun.kind, SunTimes::Kind::risesAndSets);
    const auto rise = localClockText(sun.sunrise, *offset);
    const auto set = localClockText(sun.sunset, *offset);
    QVERIFY2(std::abs(clockMinutes(rise) - clockMinutes(sunrise.toStdString())) <= 2, rise.c_str());
    QVERIFY2(std::abs(clockMinutes(set) - clockMinutes(sunset.toStdString())) <= 2, set.c_str());
    QVERIFY(!zoneOffset("Not/AZone", noon));
}

void TestServerProviders::moon_matchesPublishedTables_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("phase");
    QTest::addColumn<QByteArray>("instant"); // UTC, the moment of the phase
    QTest::addColumn<double>("illumination");
    QTest::addColumn<QByteArray>("rise"); // "-": none that day; "": not published
    QTest::addColumn<QByteArray>("set");
    // Phases of 2024 (new moon 11 January 11:58 UTC at 26°49' S, first quarter 18 January 03:53 UTC,
    // full moon 25 January 17:54 UTC at 23°41' N) and the full moon's rise and set as published for it.
    QTest::newRow("Southampton full moon rises")
        << 50.9097 << -1.4044 << QByteArray("2024-01-25") << QByteArray("Europe/London") << QByteArray("full")
        << QByteArray("2024-01-25T17:54") << 100.0 << QByteArray("16:08") << QByteArray("");
    QTest::newRow("Southampton full moon sets")
        << 50.9097 << -1.4044 << QByteArray("2024-01-26") << QByteArray("Europe/London")
        << QByteArray("waning-gibbous") << QByteArray("") << 0.0 << QByteArray("") << QByteArray("08:45");
    QTest::newRow("New York full moon rises")
        << 40.7128 << -74.0060 << QByteArray("2024-01-25") << QByteArray("America/New_York")
        << QByteArray("full") << QByteArray("") << 0.0 << QByteArray("16:55") << QByteArray("");
    QTest::newRow("New York full moon sets")
        << 40.7128 << -74.0060 << QByteArray("2024-01-26") << QByteArray("America/New_York")
        << QByteArray("waning-gibbous") << QByteArray("") << 0.0 << QByteArray("") << QByteArray("08:05");
    QTest::newRow("Los Angeles full moon")
        << 34.0522 << -118.2437 << QByteArray("2024-01-25") << QByteArray("America/Los_Angeles")
        << QByteArray("full") << QByteArray("") << 0.0 << QByteArray("17:20") << QByteArray("");
    QTest::newRow("Los Angeles full moon sets")
        << 34.0522 << -118.2437 << QByteArray("2024-01-26") << QByteArray("America/Los_Angeles")
        << QByteArray("waning-gibbous") << QByteArray("") << 0.0 << QByteArray("") << QByteArray("07:49");
    // The quarter fell on the 17th in New York's evening, on the 18th in London.
    QTest::newRow("New York first quarter, local day")
        << 40.7128 << -74.0060 << QByteArray("2024-01-17") << QByteArray("America/New_York")
        << QByteArray("first-quarter") << QByteArray("2024-01-18T03:53") << 50.0 << QByteArray("")
        << QByteArray("");
    QTest::newRow("London after the first quarter")
        << 51.5074 << -0.1278 << QByteArray("2024-01-19") << QByteArray("Europe/London")
        << QByteArray("waxing-gibbous") << QByteArray("") << 0.0 << QByteArray("") << QByteArray("");
    QTest::newRow("London before the new moon")
        << 51.5074 << -0.1278 << QByteArray("2024-01-09") << QByteArray("Europe/London")
        << QByteArray("waning-crescent") << QByteArray("") << 0.0 << QByteArray("") << QByteArray("");
    // At 78° N a moon further south than 12° never rises, one further north than 12° never sets.
    QTest::newRow("Longyearbyen new moon never rises")
        << 78.2232 << 15.6267 << QByteArray("2024-01-11") << QByteArray("Arctic/Longyearbyen")
        << QByteArray("new") << QByteArray("2024-01-11T11:58") << 0.0 << QByteArray("-") << QByteArray("-");
    QTest::newRow("Longyearbyen full moon never sets")
        << 78.2232 << 15.6267 << QByteArray("2024-01-25") << QByteArray("Arctic/Longyearbyen")
        << QByteArray("full") << QByteArray("") << 0.0 << QByteArray("-") << QByteArray("-");
}

void TestServerProviders::moon_matchesPublishedTables()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, phase);
    QFETCH(QByteArray, instant);
    QFETCH(double, illumination);
    QFETCH(QByteArray, rise);
    QFETCH(QByteArray, set);
    const Seconds noon = *parseCivilTime(date.toStdString() + "T12:00");
    const auto offset = zoneOffset(zone.toStdString(), noon);
    QVERIFY(offset);
    const Seconds at = instant.isEmpty() ? noon : *parseCivilTime(instant.toStdString());
    const MoonDay moon = moonDay(latitude, longitude, localDay(noon, *offset), *offset, at);
    QCOMPARE(bytes(moon.phase), phase);
    if (!instant.isEmpty())
        QVERIFY2(std::abs(moon.illumination - illumination) <= 1, std::to_string(moon.illumination).c_str());
    for (const auto &[published, computed] : {std::pair{rise, moon.rise}, std::pair{set, moon.set}}) {
        if (published == "-") {
            QCOMPARE(computed, std::nullopt);
        } else if (!published.isEmpty()) {
            QVERIFY(computed);
            const std::string text = localClockText(*computed, *offset);
            QVERIFY2(std::abs(clockMinutes(text) - clockMinutes(published.toStdString())) <= 4, text.c_str());
        }
    }
    if (rise == "-" && set == "-")
        QCOMPARE(moon.up, phase == "full");
}

void TestServerProviders::feelsLike_matchesNwsTables_data()
{
    QTest::addColumn<double>("fahrenheit");
    QTest::addColumn<double>("mph");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<int>("feelsLike");

    // The NWS wind chill chart (2001).
    QTest::newRow("chill 40F 5mph") << 40.0 << 5.0 << 50.0 << 36;
    QTest::newRow("chill 30F 10mph") << 30.0 << 10.0 << 50.0 << 21;
    QTest::newRow("chill 20F 30mph") << 20.0 << 30.0 << 50.0 << 1;
    QTest::newRow("chill 0F 15mph") << 0.0 << 15.0 << 50.0 << -19;
    QTest::newRow("chill -10F 20mph") << -10.0 << 20.0 << 50.0 << -35;
    // Still air has no chill; mild air is what it is.
    QTest::newRow("calm 30F") << 30.0 << 2.0 << 50.0 << 30;
    QTest::newRow("mild 65F") << 65.0 << 20.0 << 90.0 << 65;
    // The NWS heat index chart.
    QTest::newRow("heat 80F 40%") << 80.0 << 5.0 << 40.0 << 80;
    QTest::newRow("heat 90F 50%") << 90.0 << 5.0 << 50.0 << 95;
    QTest::newRow("heat 100F 40%") << 100.0 << 5.0 << 40.0 << 109;
    QTest::newRow("heat 96F 65%") << 96.0 << 5.0 << 65.0 << 121;
    QTest::newRow("heat 86F 90% (humid adjustment)") << 86.0 << 5.0 << 90.0 << 105;
    QTest::newRow("heat 104F 10% (dry adjustment)") << 104.0 << 5.0 << 10.0 << 98;
}

void TestServerProviders::feelsLike_matchesNwsTables()
{
    QFETCH(double, fahrenheit);
    QFETCH(double, mph);
    QFETCH(double, humidity);
    QFETCH(int, feelsLike);
    const double celsius = feelsLikeCelsius((fahrenheit - 32) * 5 / 9, mph * 1.609344, humidity);
    QCOMPARE(std::lround(celsius * 9 / 5 + 32), long(feelsLike));
}

void TestServerProviders::week_openMeteoDailyRowsFromToday_data()
{
    QTest::addColumn<std::string>("localNow");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("firstDate");
    QTest::addColumn<QByteArray>("lastDate");

    // Daylight saving begins on the 31st: the dates and times are the place's own either side.
    QTest::newRow("across daylight saving")
        << std::string("2024-03-29T12:00") << 3600 << QByteArray("2024-03-29") << QByteArray("2024-04-04");
    QTest::newRow("+05:45 just after midnight")
        << std::string("2024-05-01T00:10") << 20700 << QByteArray("2024-05-01") << QByteArray("2024-05-07");
}

void TestServerProviders::week_openMeteoDailyRowsFromToday()
{
    QFETCH(std::string, localNow);
    QFETCH(int, offset);
    QFETCH(QByteArray, firstDate);
    QFETCH(QByteArray, lastDate);

    std::string error;
    const auto reading = OpenMeteoProvider::parse(openMeteoWeek(localNow, offset, "06:45"), error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(reading->daily.size(), size_t(7));
    QCOMPARE(bytes(reading->daily.front().date), firstDate);
    QCOMPARE(bytes(reading->daily.back().date), lastDate);
    for (size_t i = 0; i < reading->daily.size(); ++i) {
        const DayForecast &day = reading->daily[i];
        QCOMPARE(day.high, 20.0 + static_cast<double>(i));
        QCOMPARE(day.low, 10.0 + static_cast<double>(i));
        QCOMPARE(bytes(day.condition), i % 2 ? QByteArray("rain") : QByteArray("partly-cloudy"));
        QCOMPARE(day.precipitation, std::optional(i % 2 ? 4.25 : 0.0));
        QCOMPARE(day.probability, i == 3 ? std::nullopt : std::optional(10.0 * static_cast<double>(i)));
        QCOMPARE(bytes(day.sunrise), QByteArray("06:45"));
        QCOMPARE(bytes(day.sunset), QByteArray("19:5") + QByteArray::number(static_cast<int>(i)));
    }
    QCOMPARE(reading->todayHigh, std::optional(20.0));
    QCOMPARE(reading->now.feelsLike, std::optional(15.6));
    QCOMPARE(reading->now.windKmh, std::optional(14.8));
    QCOMPARE(reading->now.windDirection, std::optional(226.0));
    QCOMPARE(reading->now.humidity, std::optional(81.0));

    // Another wind unit than asked for is left out rather than mislabelled; a day without its
    // condition cannot be shown; an impossible humidity is none.
    auto json = nlohmann::json::parse(openMeteoWeek(localNow, offset, "06:45"));
    json["current_units"]["wind_speed_10m"] = "mp/h";
    json["current"]["relative_humidity_2m"] = 140;
    json["daily"]["weather_code"][2] = nullptr;
    const auto other = OpenMeteoProvider::parse(json.dump(), error);
    QVERIFY2(other, error.c_str());
    QVERIFY(!other->now.windKmh);
    QVERIFY(!other->now.humidity);
    QCOMPARE(other->now.feelsLike, std::optional(15.6));
    QCOMPARE(other->daily.size(), size_t(7));
    QCOMPARE(bytes(other->daily[2].date), bytes(reading->daily[3].date));
}

void TestServerProviders::week_metNorwayFromHoursThenSixHours_data()
{
    QTest::addColumn<std::string>("utcNow");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("probability");
    QTest::addColumn<QByteArray>("firstDate");
    QTest::addColumn<std::vector<double>>("highs");
    QTest::addColumn<std::vector<double>>("lows");
    QTest::addColumn<std::vector<double>>("precipitation");
    QTest::addColumn<QByteArray>("conditions"); // r(ain) or c(loudy) a day

    // Six-hourly steps from 14:00 and 20:00 local on the 31st, then 02, 08, 14, 20 in summer time.
    QTest::newRow("Berlin across daylight saving")
        << std::string("2024-03-29T11:00:00Z") << QByteArray("Europe/Berlin") << 52.52 << 13.405 << true
        << QByteArray("2024-03-29") << std::vector<double>{20, 21, 22, 23, 24, 25, 26}
        << std::vector<double>{15.5, 14, 15, 17, 18, 19, 20} << std::vector<double>{1.5, 1.5, 3, 3, 3, 3, 3}
        << QByteArray("crrcccc");
    // Six-hourly steps at 05:45, 11:45, 17:45 and 23:45 local; the compact form has no probability.
    QTest::newRow("Kathmandu at +05:45")
        << std::string("2024-05-01T06:00:00Z") << QByteArray("Asia/Kathmandu") << 27.7172 << 85.324 << true
        << QByteArray("2024-05-01") << std::vector<double>{20, 21, 20.5, 21.5, 22.5, 23.5, 24.5}
        << std::vector<double>{15.5, 14, 15, 18.5, 19.5, 20.5, 21.5}
        << std::vector<double>{1.5, 1.5, 3, 3, 3, 3, 3} << QByteArray("cccrrrr");
    QTest::newRow("no probability at all")
        << std::string("2024-05-01T06:00:00Z") << QByteArray("Asia/Kathmandu") << 27.7172 << 85.324 << false
        << QByteArray("2024-05-01") << std::vector<double>{20, 21, 20.5, 21.5, 22.5, 23.5, 24.5}
        << std::vector<double>{15.5, 14, 15, 18.5, 19.5, 20.5, 21.5}
        << std::vector<double>{1.5, 1.5, 3, 3, 3, 3, 3} << QByteArray("cccrrrr");
}

void TestServerProviders::week_metNorwayFromHoursThenSixHours()
{
    QFETCH(std::string, utcNow);
    QFETCH(QByteArray, zone);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, probability);
    QFETCH(QByteArray, firstDate);
    QFETCH(std::vector<double>, highs);
    QFETCH(std::vector<double>, lows);
    QFETCH(std::vector<double>, precipitation);
    QFETCH(QByteArray, conditions);

    const ZoneOffsets offsets = [zone](double, double, Seconds at) {
        return zoneOffset(zone.toStdString(), at).value_or(0);
    };
    std::string error;
    const auto reading = MetNorwayProvider::parse(metNorwayWeek(utcNow, offsets, probability), latitude,
                                                  longitude, offsets, error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(reading->daily.size(), size_t(7));
    QCOMPARE(bytes(reading->daily.front().date), firstDate);
    for (size_t i = 0; i < reading->daily.size(); ++i) {
        const DayForecast &day = reading->daily[i];
        QCOMPARE(day.high, highs[i]);
        QCOMPARE(day.low, lows[i]);
        QCOMPARE(day.precipitation, std::optional(precipitation[i]));
        QCOMPARE(bytes(day.condition),
                 conditions[static_cast<qsizetype>(i)] == 'r' ? QByteArray("rain") : QByteArray("cloudy"));
        // Hours carry a probability; six-hour periods of the compact form do not.
        const std::optional<double> chance = !probability || i > 2 ? std::nullopt
                                             : i < 2               ? std::optional(80.0)
                                                                   : std::optional(5.0);
        QCOMPARE(day.probability, chance);
        QVERIFY(!day.sunrise.empty() && !day.sunset.empty());
        if (i > 0)
            QCOMPARE(localDay(*parseCivilTime(day.date + "T00:00"), 0),
                     localDay(*parseCivilTime(reading->daily[i - 1].date + "T00:00"), 0) + 1);
    }
    QCOMPARE(bytes(reading->daily.front().sunrise), bytes(reading->sunrise));
    QCOMPARE(reading->todayHigh, std::optional(highs.front()));
    QCOMPARE(reading->todayLow, std::optional(lows.front()));
    if (zone == "Europe/Berlin") {
        // The sun rises an hour later by the clock once summer time begins.
        const int shift = clockMinutes(reading->daily[2].sunrise) - clockMinutes(reading->daily[1].sunrise);
        QVERIFY2(shift >= 55 && shift <= 60, reading->daily[2].sunrise.c_str());
    }

    // Today's details from the first step: m/s become km/h, the feels-like is computed.
    QCOMPARE(reading->now.windKmh, std::optional(4.2 * 3.6));
    QCOMPARE(reading->now.windDirection, std::optional(315.0));
    QCOMPARE(reading->now.humidity, std::optional(60.0));
    QCOMPARE(reading->now.feelsLike, std::optional(feelsLikeCelsius(reading->celsius, 4.2 * 3.6, 60)));
}

void TestServerProviders::week_travelsThroughCacheAndGateJson()
{
    std::string error;
    auto reading = OpenMeteoProvider::parse(openMeteoWeek("2024-03-29T12:00", 3600, "06:45"), error);
    QVERIFY2(reading, error.c_str());
    reading->daily[1].precipitation.reset();
    reading->forecastJson = forecastJson(*reading);

    // Through the shared cache: the same gate text.
    const Reading back = nlohmann::json(*reading).get<Reading>();
    QCOMPARE(bytes(back.forecastJson), bytes(reading->forecastJson));
    QCOMPARE(back.daily.size(), size_t(7));

    const auto gate = nlohmann::json::parse("{\"x\":0" + reading->forecastJson + "}");
    const auto expectedNow = nlohmann::json::parse(R"({"feelsLike":{"celsius":16,"temp":60},)"
                                                   R"("wind":{"kmh":15,"mph":9,"ms":4,"direction":226},)"
                                                   R"("humidity":81})");
    QVERIFY2(gate["now"] == expectedNow, gate["now"].dump().c_str());
    QCOMPARE(gate["daily"].size(), size_t(7));
    const auto expectedDay = nlohmann::json::parse(
        R"({"date":"2024-03-29","high":{"celsius":20,"temp":68},"low":{"celsius":10,"temp":50},)"
        R"("condition":"partly-cloudy","precipitation":0,"probability":0,"sunrise":"06:45","sunset":"19:50"})");
    QVERIFY2(gate["daily"][0] == expectedDay, gate["daily"][0].dump().c_str());
    QVERIFY(!gate["daily"][1].contains("precipitation"));
    QVERIFY(!gate["daily"][3].contains("probability"));

    // An older cell without the new members still reads, without them.
    nlohmann::json old = *reading;
    old.erase("daily");
    old.erase("now");
    const Reading older = old.get<Reading>();
    QVERIFY(older.daily.empty());
    QVERIFY(older.forecastJson.find("\"now\"") == std::string::npos);
    QVERIFY(older.forecastJson.find("\"hourly\"") != std::string::npos);
}

void TestServerProviders::nextHour_basisByPlace_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>(
        "change"); // to the answer, by JSON pointer: "<pointer>=<json>" or "-<pointer>"
    QTest::addColumn<QByteArray>("basis");
    QTest::addColumn<std::vector<double>>("steps"); // each step's precipitation

    const std::vector<double> hours{0, 1.25};
    QTest::newRow("Berlin: the model's quarters")
        << 52.52 << 13.405 << QByteArray() << QByteArray("model15") << std::vector<double>{0, 0, 0.2, 0.4};
    QTest::newRow("Denver: the model's quarters")
        << 39.74 << -104.99 << QByteArray() << QByteArray("model15") << std::vector<double>{0, 0, 0.2, 0.4};
    QTest::newRow("Sydney: quarters cut from hours are not used")
        << -33.87 << 151.21 << QByteArray() << QByteArray("hourly") << hours;
    QTest::newRow("Reykjavik: outside both regions")
        << 64.15 << -21.94 << QByteArray() << QByteArray("hourly") << hours;
    QTest::newRow("Berlin without quarters")
        << 52.52 << 13.405 << QByteArray("-/minutely_15") << QByteArray("hourly") << hours;
    QTest::newRow("Berlin, a quarter missing")
        << 52.52 << 13.405 << QByteArray("/minutely_15/precipitation/3=null") << QByteArray("hourly")
        << hours;
    QTest::newRow("Berlin, a quarter's time missing")
        << 52.52 << 13.405 << QByteArray("/minutely_15/time/3=\"x\"") << QByteArray("hourly") << hours;
    QTest::newRow("Berlin, a quarter implausible")
        << 52.52 << 13.405 << QByteArray("/minutely_15/precipitation/4=-2") << QByteArray("hourly") << hours;
    QTest::newRow("Berlin, quarters in inches")
        << 52.52 << 13.405 << QByteArray("/minutely_15_units/precipitation=\"inch\"") << QByteArray("hourly")
        << hours;
    QTest::newRow("Berlin, quarters ending too early")
        << 52.52 << 13.405 << QByteArray("/minutely_15/time=[\"2024-05-01T12:30\",\"2024-05-01T12:45\"]")
        << QByteArray("hourly") << hours;
    QTest::newRow("Sydney, an hour implausible")
        << -33.87 << 151.21 << QByteArray("/hourly/precipitation/14=1e9") << QByteArray("")
        << std::vector<double>{};
    QTest::newRow("no position: the hours")
        << double(NAN) << double(NAN) << QByteArray() << QByteArray("hourly") << hours;
}

void TestServerProviders::nextHour_basisByPlace()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, change);
    QFETCH(QByteArray, basis);
    QFETCH(std::vector<double>, steps);
    auto answer = openMeteoDetails(7200);
    if (change.startsWith('-')) {
        answer.erase(change.mid(2).toStdString());
    } else if (!change.isEmpty()) {
        const auto at = change.indexOf('=');
        answer[nlohmann::json::json_pointer(change.left(at).toStdString())] =
            nlohmann::json::parse(change.mid(at + 1).toStdString());
    }
    std::string error;
    const auto reading = OpenMeteoProvider::parse(answer.dump(), error, latitude, longitude);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(bytes(reading->nextHour.basis), basis);
    QCOMPARE(reading->nextHour.steps.size(), steps.size());
    const auto gate = nlohmann::json::parse("{\"x\":0" + detailsJson(*reading) + "}");
    if (basis.isEmpty()) {
        QVERIFY(!gate.contains("nextHour"));
        return;
    }
    // From the step that holds the reading's time (12:15) on, to an hour after it; an hour's step
    // starts on the hour, never at a minute the hours do not have.
    const bool quarter = basis == "model15";
    QCOMPARE(gate["nextHour"]["minutes"].get<int>(), quarter ? 15 : 60);
    QCOMPARE(bytes(gate["nextHour"]["steps"][0]["time"].get<std::string>()),
             QByteArray(quarter ? "2024-05-01T12:15+02:00" : "2024-05-01T12:00+02:00"));
    for (size_t i = 0; i < steps.size(); ++i)
        QCOMPARE(gate["nextHour"]["steps"][i]["precipitation"].get<double>(), steps[i]);
    if (quarter) {
        QCOMPARE(gate["nextHour"]["steps"][3]["snowfall"].get<double>(), 0.28);
        QCOMPARE(gate["nextHour"]["steps"][3]["rain"].get<double>(), 0.0);
    }
}

void TestServerProviders::details_plausibleOrLeftOut_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QByteArray>("expected"); // the members of the gate's details but nextHour and moon
    const QByteArray all = R"({"uv":{"now":5,"max":7},"pressure":{"hpa":1008,"inHg":29.78,"mmHg":756,)"
                           R"("trend":"falling"},"visibility":{"m":24140,"mi":15},)"
                           R"("dewPoint":{"celsius":9,"temp":49}})";
    QTest::newRow("all") << QByteArray() << all;
    QTest::newRow("pressure beyond any record")
        << QByteArray(R"(/current/pressure_msl=1300)")
        << QByteArray(R"({"uv":{"now":5,"max":7},"visibility":{"m":24140,"mi":15},)"
                      R"("dewPoint":{"celsius":9,"temp":49}})");
    QTest::newRow("pressure in inches")
        << QByteArray(R"(/current_units/pressure_msl="inHg")")
        << QByteArray(R"({"uv":{"now":5,"max":7},"visibility":{"m":24140,"mi":15},)"
                      R"("dewPoint":{"celsius":9,"temp":49}})");
    QTest::newRow("steady without the hours' pressure")
        << QByteArray(R"(/hourly/pressure_msl/9=1008)") << QByteArray(all).replace("falling", "steady");
    QTest::newRow("no trend from a broken hour") << QByteArray(R"(/hourly/pressure_msl/9="high")")
                                                 << QByteArray(all).replace(R"(,"trend":"falling")", "");
    QTest::newRow("negative visibility, visibility in feet")
        << QByteArray(R"(/current/visibility=-5)")
        << QByteArray(R"({"uv":{"now":5,"max":7},"pressure":{"hpa":1008,"inHg":29.78,"mmHg":756,)"
                      R"("trend":"falling"},"dewPoint":{"celsius":9,"temp":49}})");
    QTest::newRow("dew point far above the air")
        << QByteArray(R"(/current/dew_point_2m=30)")
        << QByteArray(R"({"uv":{"now":5,"max":7},"pressure":{"hpa":1008,"inHg":29.78,"mmHg":756,)"
                      R"("trend":"falling"},"visibility":{"m":24140,"mi":15}})");
    QTest::newRow("UV beyond any measured, today's maximum missing")
        << QByteArray(R"(/current/uv_index=99;/daily/uv_index_max/0=null)")
        << QByteArray(R"({"pressure":{"hpa":1008,"inHg":29.78,"mmHg":756,)"
                      R"("trend":"falling"},"visibility":{"m":24140,"mi":15},)"
                      R"("dewPoint":{"celsius":9,"temp":49}})");
    QTest::newRow("UV as text") << QByteArray(R"(/current/uv_index="5")")
                                << QByteArray(all).replace(R"("now":5,)", "");
}

void TestServerProviders::details_plausibleOrLeftOut()
{
    QFETCH(QByteArray, change);
    QFETCH(QByteArray, expected);
    auto answer = openMeteoDetails(3600);
    for (const QByteArray &one : change.split(';')) {
        if (one.isEmpty())
            continue;
        const auto at = one.indexOf('=');
        answer[nlohmann::json::json_pointer(one.left(at).toStdString())] =
            nlohmann::json::parse(one.mid(at + 1).toStdString());
    }
    std::string error;
    const auto reading = OpenMeteoProvider::parse(answer.dump(), error);
    QVERIFY2(reading, error.c_str());
    auto gate = nlohmann::json::parse("{" + detailsJson(*reading).substr(1) + "}");
    gate.erase("nextHour");
    QVERIFY(!gate.contains("moon")); // no position, no moon
    QCOMPARE(bytes(gate.dump()), bytes(nlohmann::json::parse(expected.toStdString()).dump()));
}

void TestServerProviders::details_travelThroughCacheAndOnlyIntoTheirJson()
{
    std::string error;
    auto reading = OpenMeteoProvider::parse(openMeteoDetails(3600).dump(), error, 52.52, 13.405);
    QVERIFY2(reading, error.c_str());
    reading->forecastJson = forecastJson(*reading);
    reading->detailsJson = detailsJson(*reading);

    // Every client's members stay as they were; the details go only into their own text.
    for (const char *member : {"nextHour", "uv", "pressure", "visibility", "dewPoint", "moon"}) {
        QVERIFY(reading->forecastJson.find("\"" + std::string(member) + "\"") == std::string::npos);
        QVERIFY2(reading->detailsJson.find("\"" + std::string(member) + "\":") != std::string::npos, member);
    }
    // The moon on 1 May 2024 in Berlin: its last quarter fell at 11:27 UTC.
    const auto gate = nlohmann::json::parse("{\"x\":0" + reading->detailsJson + "}");
    QCOMPARE(bytes(gate["moon"]["phase"].get<std::string>()), QByteArray("last-quarter"));
    QVERIFY(gate["moon"]["illumination"].get<int>() > 40 && gate["moon"]["illumination"].get<int>() < 60);
    QVERIFY(gate["moon"].contains("rise") || gate["moon"].contains("set"));

    // Through the shared cache: the same texts; an older cell reads without the details.
    const Reading back = nlohmann::json(*reading).get<Reading>();
    QCOMPARE(bytes(back.detailsJson), bytes(reading->detailsJson));
    QCOMPARE(bytes(back.forecastJson), bytes(reading->forecastJson));
    nlohmann::json old = *reading;
    for (const char *member : {"nextHour", "details", "moon"})
        old.erase(member);
    const Reading older = old.get<Reading>();
    QVERIFY(older.detailsJson.empty());
    QCOMPARE(bytes(older.forecastJson), bytes(reading->forecastJson));
}

void TestServerProviders::metNorway_fillsWhatItHasAndLeavesOutTheRest()
{
    auto answer = nlohmann::json::parse(metNorwayForecast("2024-05-01T10:00", 7200, true));
    auto &series = answer["properties"]["timeseries"];
    for (size_t i = 0; i < series.size(); ++i) {
        auto &details = series[i]["data"]["instant"]["details"];
        details["air_pressure_at_sea_level"] = i == 0 ? 1021.3 : 1019.0;
        details["dew_point_temperature"] = 3.2;
        details["ultraviolet_index_clear_sky"] = i == 3 ? 6.6 : i == 30 ? 9.0 : 2.0; // 30: tomorrow
    }
    std::string error;
    const auto reading =
        MetNorwayProvider::parse(answer.dump(), 59.91, 10.75, MetNorwayProvider::nauticalOffsets(), error);
    QVERIFY2(reading, error.c_str());
    const auto gate = nlohmann::json::parse("{" + detailsJson(*reading).substr(1) + "}");
    QCOMPARE(bytes(gate["uv"].dump()),
             bytes(nlohmann::json::parse(R"({"now":2,"max":7,"clearSky":true})").dump()));
    QCOMPARE(bytes(gate["pressure"].dump()),
             bytes(nlohmann::json::parse(R"({"hpa":1021,"inHg":30.16,"mmHg":766})").dump()));
    QCOMPARE(bytes(gate["dewPoint"].dump()),
             bytes(nlohmann::json::parse(R"({"celsius":3,"temp":38})").dump()));
    QVERIFY(gate.contains("moon"));
    QVERIFY(!gate.contains("visibility"));
    QVERIFY(!gate.contains("nextHour"));

    series[0]["data"]["instant"]["details"]["air_pressure_at_sea_level"] = "1021";
    series[0]["data"]["instant"]["details"]["ultraviolet_index_clear_sky"] = -1;
    const auto broken =
        MetNorwayProvider::parse(answer.dump(), 59.91, 10.75, MetNorwayProvider::nauticalOffsets(), error);
    QVERIFY2(broken, error.c_str());
    QCOMPARE(broken->details.pressure, std::nullopt);
    QCOMPARE(broken->details.uvNow, std::nullopt);
}

void TestServerProviders::nowcast_radarOnlyWhereItCovers_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer"); // a coverage, or a change to the "ok" answer
    QTest::addColumn<QByteArray>("basis");
    QTest::addColumn<int>("nowcastCalls");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("Oslo, radar ok") << 59.91 << 10.75 << 200 << QByteArray("ok") << QByteArray("radar") << 1
                                    << QByteArray();
    QTest::newRow("Oslo, radar temporarily unavailable")
        << 59.91 << 10.75 << 200 << QByteArray("temporarily unavailable") << QByteArray("hourly") << 1
        << QByteArray();
    QTest::newRow("Oslo, no coverage")
        << 59.91 << 10.75 << 200 << QByteArray("no coverage") << QByteArray("hourly") << 1 << QByteArray();
    QTest::newRow("Oslo, no coverage named")
        << 59.91 << 10.75 << 200 << QByteArray("maybe") << QByteArray("hourly") << 1
        << QByteArray("nowcast failed for 59.91,10.75: no radar_coverage");
    QTest::newRow("Oslo, a step without its rate")
        << 59.91 << 10.75 << 200
        << QByteArray("-/properties/timeseries/5/data/instant/details/precipitation_rate")
        << QByteArray("hourly") << 1 << QByteArray("a broken step");
    QTest::newRow("Oslo, an implausible rate")
        << 59.91 << 10.75 << 200
        << QByteArray("/properties/timeseries/2/data/instant/details/precipitation_rate=9999")
        << QByteArray("hourly") << 1 << QByteArray("a broken step");
    QTest::newRow("Oslo, a step of the wrong shape")
        << 59.91 << 10.75 << 200 << QByteArray("/properties/timeseries/2/data=[1,2]") << QByteArray("hourly")
        << 1 << QByteArray("nowcast failed");
    QTest::newRow("Oslo, under an hour") << 59.91 << 10.75 << 200 << QByteArray("/properties/timeseries=[]")
                                         << QByteArray("hourly") << 1 << QByteArray("less than an hour");
    QTest::newRow("Oslo, refused") << 59.91 << 10.75 << 500 << QByteArray("ok") << QByteArray("hourly") << 1
                                   << QByteArray("nowcast failed for 59.91,10.75: HTTP 500");
    QTest::newRow("Berlin, not asked")
        << 52.52 << 13.405 << 200 << QByteArray("ok") << QByteArray("model15") << 0 << QByteArray();
}

void TestServerProviders::nowcast_radarOnlyWhereItCovers()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, basis);
    QFETCH(int, nowcastCalls);
    QFETCH(QByteArray, logged);
    auto nowcastAnswer = metNowcast(answer.contains('/') ? "ok" : answer.toStdString());
    if (answer.startsWith('-')) {
        const auto pointer = nlohmann::json::json_pointer(answer.mid(1).toStdString());
        nowcastAnswer[pointer.parent_pointer()].erase(pointer.back());
    } else if (answer.startsWith('/')) {
        const auto at = answer.indexOf('=');
        nowcastAnswer[nlohmann::json::json_pointer(answer.left(at).toStdString())] =
            nlohmann::json::parse(answer.mid(at + 1).toStdString());
    }
    FakeUpstream openMeteo;
    FakeUpstream met;
    openMeteo.answer(200, openMeteoDetails(7200).dump());
    met.answer(status, nowcastAnswer.dump());
    std::vector<std::unique_ptr<WeatherProvider>> providers;
    providers.push_back(
        std::make_unique<OpenMeteoProvider>(openMeteo.url(), "nimbara-weatherd/9 ops@example.org", 2s));
    FailoverProvider failover(std::move(providers), std::make_unique<MetNowcast>(
                                                        met.url(), "nimbara-weatherd/9 ops@example.org", 2s));
    LogCapture log;
    std::string error;
    const auto reading = failover.currentWeather(latitude, longitude, error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(bytes(reading->nextHour.basis), basis);
    QCOMPARE(met.calls.load(), nowcastCalls);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged.toStdString()), log.lines().empty() ? "" : log.lines().back().c_str());
    if (basis != "radar")
        return;
    QCOMPARE(bytes(met.target()), QByteArray("/weatherapi/nowcast/2.0/complete?lat=59.91&lon=10.75"));
    QCOMPARE(bytes(met.userAgent()), QByteArray("nimbara-weatherd/9 ops@example.org"));
    // An hour in twelve steps of five minutes from the radar's first, in mm each, local time.
    const auto gate = nlohmann::json::parse("{" + reading->detailsJson.substr(1) + "}");
    QCOMPARE(gate["nextHour"]["minutes"].get<int>(), 5);
    QCOMPARE(gate["nextHour"]["steps"].size(), size_t(12));
    QCOMPARE(bytes(gate["nextHour"]["steps"][0]["time"].get<std::string>()),
             QByteArray("2024-05-01T12:10+02:00"));
    QCOMPARE(gate["nextHour"]["steps"][3]["precipitation"].get<double>(), 0.0);
    QCOMPARE(gate["nextHour"]["steps"][5]["precipitation"].get<double>(), 0.2); // 2.4 mm/h for 5 minutes
    QVERIFY(!gate["nextHour"]["steps"][5].contains("rain"));
}

void TestServerProviders::air_inTheScaleOfTheRegion_data()
{
    QTest::addColumn<bool>("european");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("expected"); // the gate's "air", or "-" for none
    const QByteArray europe =
        R"({"time":"2024-05-01T12:00","european_aqi":38.4,"european_aqi_pm2_5":21,"european_aqi_pm10":12,)"
        R"("european_aqi_nitrogen_dioxide":38.4,"european_aqi_ozone":30,"birch_pollen":41.6,"grass_pollen":0.4,)"
        R"("olive_pollen":null)";
    QTest::newRow("Europe: index, band, pollutant, pollen")
        << true << europe + "}"
        << QByteArray(R"({"scale":"eaqi","index":38,"band":"fair","pollutant":"nitrogen_dioxide",)"
                      R"("pollen":{"birch":42,"grass":0}})");
    QTest::newRow("Europe: band edges") << true << QByteArray(R"({"european_aqi":100.4})")
                                        << QByteArray(R"({"scale":"eaqi","index":100,"band":"very-poor"})");
    QTest::newRow("Europe: beyond the last band")
        << true << QByteArray(R"({"european_aqi":163})")
        << QByteArray(R"({"scale":"eaqi","index":163,"band":"extremely-poor"})");
    QTest::newRow("US: AQI, no pollen even if given")
        << false
        << QByteArray(
               R"({"us_aqi":51,"us_aqi_pm2_5":51,"us_aqi_ozone":44,"us_aqi_pm10":"80","birch_pollen":3})")
        << QByteArray(R"({"scale":"usaqi","index":51,"band":"moderate","pollutant":"pm2_5"})");
    QTest::newRow("US: hazardous")
        << false << QByteArray(R"({"us_aqi":412,"us_aqi_pm10":412})")
        << QByteArray(R"({"scale":"usaqi","index":412,"band":"hazardous","pollutant":"pm10"})");
    QTest::newRow("Europe: only the US index") << true << QByteArray(R"({"us_aqi":51})") << QByteArray("-");
    QTest::newRow("negative index") << false << QByteArray(R"({"us_aqi":-3})") << QByteArray("-");
    QTest::newRow("index beyond any air") << false << QByteArray(R"({"us_aqi":1e6})") << QByteArray("-");
    QTest::newRow("implausible sub-index and pollen left out")
        << true
        << QByteArray(
               R"({"european_aqi":12,"european_aqi_ozone":-5,"european_aqi_pm10":9,"grass_pollen":-1})")
        << QByteArray(R"({"scale":"eaqi","index":12,"band":"good","pollutant":"pm10"})");
    QTest::newRow("no current block") << true << QByteArray("null") << QByteArray("-");
}

void TestServerProviders::air_inTheScaleOfTheRegion()
{
    QFETCH(bool, european);
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, expected);
    const std::string body = R"({"latitude":52.5,"longitude":13.4,"current":)" + current.toStdString() + "}";
    std::string error;
    Reading reading;
    reading.air = AirQualitySource::parse(body, european, error);
    if (expected == "-") {
        QVERIFY(!reading.air);
        QVERIFY(!error.empty());
        QVERIFY(detailsJson(reading).find("\"air\"") == std::string::npos);
        return;
    }
    QVERIFY2(reading.air, error.c_str());
    const auto gate = nlohmann::json::parse("{" + detailsJson(reading).substr(1) + "}");
    QCOMPARE(bytes(gate["air"].dump()), bytes(nlohmann::json::parse(expected.toStdString()).dump()));
    // Through the shared cache.
    QCOMPARE(bytes(nlohmann::json(reading).get<Reading>().detailsJson), bytes(detailsJson(reading)));
}

void TestServerProviders::air_fetchedOncePerCellAndHour()
{
    FakeUpstream upstream;
    upstream.answer(200, R"({"current":{"european_aqi":18,"european_aqi_pm10":18}})");
    auto clock = AirQualitySource::Clock::time_point(std::chrono::hours(480000));
    AirQualitySource source(upstream.url(), "nimbara-weatherd/9 ops@example.org", 2s,
                            [&clock] { return clock; });
    QVERIFY(AirQualitySource::european(48.1374, 11.5755));
    QVERIFY(!AirQualitySource::european(40.7128, -74.006));
    QCOMPARE(
        bytes(source.requestUrl(48.1374, 11.5755)),
        bytes(upstream.url()) +
            "/v1/air-quality?latitude=48.1374&longitude=11.5755&current=european_aqi,european_aqi_pm2_5,"
            "european_aqi_pm10,european_aqi_ozone,european_aqi_nitrogen_dioxide,european_aqi_sulphur_dioxide,"
            "alder_pollen,birch_pollen,grass_pollen,mugwort_pollen,olive_pollen,ragweed_pollen"
            "&domains=auto&timezone=auto");
    QCOMPARE(bytes(source.requestUrl(40.7128, -74.006)),
             bytes(upstream.url()) +
                 "/v1/air-quality?latitude=40.7128&longitude=-74.006&current=us_aqi,us_aqi_pm2_5,us_aqi_pm10,"
                 "us_aqi_ozone,us_aqi_nitrogen_dioxide,us_aqi_sulphur_dioxide&domains=auto&timezone=auto");

    Reading first;
    source.improve(first, 48.15, 11.55);
    QVERIFY(first.air);
    QCOMPARE(bytes(upstream.userAgent()), QByteArray("nimbara-weatherd/9 ops@example.org"));
    // Every refresh of the weather within the hour takes the cell's air as it is.
    for (int quarter = 1; quarter < 4; ++quarter) {
        clock += 15min;
        Reading again;
        source.improve(again, 48.15, 11.55);
        QVERIFY(again.air);
        QCOMPARE(again.air->index, 18.0);
    }
    QCOMPARE(upstream.calls.load(), 1);
    Reading other;
    source.improve(other, 40.75, -73.95);
    QCOMPARE(upstream.calls.load(), 2);
    QVERIFY(!other.air); // a European answer read on the US scale

    // A failure is not asked again within the hour, and leaves the reading without air.
    clock += 15min;
    upstream.answer(503, "{}");
    LogCapture log;
    Reading failed;
    source.improve(failed, 48.15, 11.55);
    QVERIFY(!failed.air);
    QVERIFY(log.contains("upstream open-meteo air quality failed for 48.15,11.55: HTTP 503"));
    clock += 30min;
    source.improve(failed, 48.15, 11.55);
    QCOMPARE(upstream.calls.load(), 3);
    clock += 30min;
    upstream.answer(200, R"({"current":{"european_aqi":66}})");
    source.improve(failed, 48.15, 11.55);
    QCOMPARE(upstream.calls.load(), 4);
    QCOMPARE(bytes(failed.air->band), QByteArray("poor"));
}

void TestServerProviders::openMeteo_asksCurrentValuesAndReadsThem()
{
    FakeUpstream upstream;
    upstream.answer(200, openMeteoAnswer(-3.25, 73));
    OpenMeteoProvider provider(upstream.url(), "nimbara-weatherd/9 ops@example.org", 2s);
    std::string error;
    auto reading = provider.currentWeather(51.5, -0.1, error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(reading->celsius, -3.25);
    QCOMPARE(bytes(reading->condition), QByteArray("snow"));
    const QByteArray common =
        "&current=temperature_2m,weather_code,apparent_temperature,relative_humidity_2m,wind_speed_10m,"
        "wind_direction_10m,pressure_msl,visibility,dew_point_2m,uv_index"
        "&hourly=temperature_2m,weather_code,precipitation,precipitation_probability,is_day,pressure_msl"
        "&daily=temperature_2m_max,temperature_2m_min,sunrise,sunset,weather_code,precipitation_sum,"
        "precipitation_probability_max,uv_index_max";
    // London lies inside the domain of the model that computes quarters; Sydney in none.
    QCOMPARE(
        bytes(upstream.target()),
        "/v1/forecast?latitude=51.5&longitude=-0.1" + common +
            "&minutely_15=precipitation,rain,snowfall&forecast_minutely_15=8&timezone=auto&forecast_days=8");
    QCOMPARE(bytes(provider.requestUrl(-33.8688, 151.2093)),
             bytes(upstream.url()) + "/v1/forecast?latitude=-33.8688&longitude=151.2093" + common +
                 "&timezone=auto&forecast_days=8");
    QCOMPARE(bytes(upstream.userAgent()), QByteArray("nimbara-weatherd/9 ops@example.org"));
}

void TestServerProviders::openMeteo_refusesOtherUnits()
{
    std::string body = openMeteoAnswer(50, 0);
    body.replace(body.find("°C"), 3, "°F");
    std::string error;
    QVERIFY(!OpenMeteoProvider::parse(body, error));
    QCOMPARE(bytes(error), QByteArray("temperature not in Celsius"));
    QVERIFY(!OpenMeteoProvider::parse(R"({"current":{"temperature_2m":"12","weather_code":3}})", error));
    QVERIFY(!OpenMeteoProvider::parse(R"({"current":{"temperature_2m":12,"weather_code":3.5}})", error));
    QVERIFY(!OpenMeteoProvider::parse(R"([{"current":{}}])", error));
    QVERIFY(OpenMeteoProvider::parse(R"({"current":{"temperature_2m":12,"weather_code":3}})", error));
}

void TestServerProviders::metNorway_fourDecimalsAndContactInUserAgent()
{
    FakeUpstream upstream;
    upstream.answer(200, metNorwayAnswer(21.5, "fair_day"));
    MetNorwayProvider provider(upstream.url(), "nimbara-weatherd/9 ops@example.org", 2s);
    QCOMPARE(bytes(provider.requestUrl(59.912345678, -10.00004)),
             bytes(upstream.url() + "/weatherapi/locationforecast/2.0/complete?lat=59.9123&lon=-10"));
    std::string error;
    auto reading = provider.currentWeather(59.9, 10.8, error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(reading->celsius, 21.5);
    QCOMPARE(bytes(reading->condition), QByteArray("clear"));
    QCOMPARE(bytes(upstream.userAgent()), QByteArray("nimbara-weatherd/9 ops@example.org"));
}

void TestServerProviders::metNorway_symbolFromLongerPeriodWhenHourMissing()
{
    std::string body = metNorwayAnswer(4, "cloudy");
    body.replace(body.find("next_1_hours"), 12, "next_6_hours");
    std::string error;
    const auto offsets = MetNorwayProvider::nauticalOffsets();
    auto reading = MetNorwayProvider::parse(body, 1, 2, offsets, error);
    QVERIFY2(reading, error.c_str());
    QCOMPARE(bytes(reading->condition), QByteArray("cloudy"));
    QVERIFY(!MetNorwayProvider::parse(R"({"properties":{"timeseries":[]}})", 1, 2, offsets, error));
    QVERIFY(!MetNorwayProvider::parse(R"({"properties":{"timeseries":[{"data":{"instant":7}}]}})", 1, 2,
                                      offsets, error));
}

void TestServerProviders::httpGet_limitsSizeAndTime()
{
    FakeUpstream upstream;
    upstream.answer(200, std::string(2 * 1024 * 1024, ' '));
    auto large = httpGet(upstream.url() + "/", "test", 2s);
    QCOMPARE(bytes(large.error), QByteArray("answer larger than 1 MiB"));

    upstream.hold();
    auto started = std::chrono::steady_clock::now();
    auto silent = httpGet(upstream.url() + "/", "test", 300ms);
    QVERIFY(!silent.error.empty());
    QVERIFY(std::chrono::steady_clock::now() - started < 2s);
    upstream.release();

    auto refused = httpGet("file:///etc/passwd", "test", 1s);
    QVERIFY(!refused.error.empty());
    QVERIFY(refused.body.empty());
}

void TestServerProviders::failover_secondAnswersWhenFirstFails()
{
    FakeUpstream first;
    FakeUpstream second;
    first.answer(429, R"({"error":true,"reason":"Daily API request limit exceeded"})");
    second.answer(200, metNorwayAnswer(7, "lightrainshowers_day"));
    std::vector<std::unique_ptr<WeatherProvider>> providers;
    providers.push_back(std::make_unique<OpenMeteoProvider>(first.url(), "test", 1s));
    providers.push_back(std::make_unique<MetNorwayProvider>(second.url(), "test", 1s));
    FailoverProvider failover(std::move(providers));

    LogCapture log;
    std::string error;
    auto reading = failover.currentWeather(1, 2, error);
    QVERIFY(reading);
    QCOMPARE(bytes(reading->condition), QByteArray("showers"));
    // The gate's forecast text is made once, here, for the cache to keep.
    QCOMPARE(bytes(reading->forecastJson), bytes(forecastJson(*reading)));
    QVERIFY(
        reading->forecastJson.starts_with(R"(,"updated":"2024-05-01T12:00+00:00","provider":"MET Norway")"));
    QVERIFY(log.contains("upstream open-meteo failed for 1,2: HTTP 429: Daily API request limit exceeded"));

    first.answer(200, openMeteoAnswer(1, 0));
    QVERIFY(failover.currentWeather(1, 2, error));
    QCOMPARE(second.calls.load(), 1);

    // An upstream's own text cannot add a line to the log.
    first.answer(429, R"({"error":true,"reason":"slow\n6.6.6.6 GET /api/0.5/gate 200 2 0.1ms machine=0"})");
    QVERIFY(failover.currentWeather(1, 2, error));
    QVERIFY(log.contains("HTTP 429: slow\\x0A6.6.6.6 GET"));
    for (const auto &line : log.lines())
        QVERIFY2(line.find('\n') == std::string::npos, line.c_str());

    first.answer(500, "oops");
    second.answer(200, "<html></html>", "text/html");
    QVERIFY(!failover.currentWeather(1, 2, error));
    QCOMPARE(bytes(error), QByteArray("open-meteo: HTTP 500; met-norway: answer is not a JSON object"));
}

QTEST_APPLESS_MAIN(TestServerProviders)
#include "tst_server_providers.moc"

#include "weather/Providers.h"

#include "weather/Plausible.h"

#include "core/ServiceLog.h"
#include "http/AccessLog.h"
#include "weather/AirQuality.h"
#include "weather/Conditions.h"
#include "weather/ForecastJson.h"
#include "weather/Moon.h"
#include "weather/Nowcast.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace nimbara::server {

bool plausibleCelsius(double celsius)
{
    return std::isfinite(celsius) && celsius > -100 && celsius < 70;
}

std::optional<nlohmann::json> parseObject(std::string_view body, std::string &error)
{
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "answer is not a JSON object";
        return std::nullopt;
    }
    return json;
}

std::optional<double> plausible(std::optional<double> celsius)
{
    return celsius && plausibleCelsius(*celsius) ? celsius : std::nullopt;
}

std::optional<double> precipitationAmount(std::optional<double> mm)
{
    return mm && *mm >= 0 && *mm < 1000 ? mm : std::nullopt;
}
std::optional<double> percentage(std::optional<double> percent)
{
    return percent && *percent >= 0 && *percent <= 100 ? percent : std::nullopt;
}
std::optional<double> windSpeed(std::optional<double> kmh)
{
    return kmh && *kmh >= 0 && *kmh < 500 ? kmh : std::nullopt;
}
std::optional<double> windDirection(std::optional<double> degrees)
{
    return degrees && *degrees >= 0 && *degrees <= 360 ? degrees : std::nullopt;
}
std::optional<double> uvIndex(std::optional<double> index)
{
    return index && *index >= 0 && *index <= 30 ? index : std::nullopt;
}
std::optional<double> seaLevelPressure(std::optional<double> hpa)
{
    return hpa && *hpa >= 850 && *hpa <= 1100 ? hpa : std::nullopt;
}
std::optional<double> visibilityMetres(std::optional<double> metres)
{
    return metres && *metres >= 0 && *metres <= 1000000 ? metres : std::nullopt;
}
std::optional<double> dewPoint(std::optional<double> celsius, double airCelsius)
{
    // Models round both; a dew point a little above the air is saturation, not nonsense.
    return plausible(celsius) && *celsius <= airCelsius + 1 ? std::optional(std::min(*celsius, airCelsius))
                                                            : std::nullopt;
}

void addMoon(Reading &reading, double latitude, double longitude, Seconds at, int offset)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 ||
        std::fabs(longitude) > 180)
        return;
    const MoonDay moon = moonDay(latitude, longitude, localDay(at, offset), offset, at);
    reading.moon.phase = moon.phase;
    reading.moon.illumination = moon.illumination;
    reading.moon.rise = moon.rise ? localClockText(*moon.rise, offset) : std::string();
    reading.moon.set = moon.set ? localClockText(*moon.set, offset) : std::string();
    reading.moon.up = moon.up;
}

double feelsLikeCelsius(double celsius, double windKmh, double humidity)
{
    const double f = celsius * 9 / 5 + 32;
    const double mph = windKmh / 1.609344;
    if (f <= 50 && mph > 3) {
        const double v = std::pow(mph, 0.16);
        const double chill = 35.74 + 0.6215 * f - 35.75 * v + 0.4275 * f * v;
        return (std::min(chill, f) - 32) * 5 / 9;
    }
    if (f < 80)
        return celsius;
    const double rh = std::clamp(humidity, 0.0, 100.0);
    double index = 0.5 * (f + 61 + (f - 68) * 1.2 + rh * 0.094);
    if ((index + f) / 2 >= 80) {
        index = -42.379 + 2.04901523 * f + 10.14333127 * rh - 0.22475541 * f * rh - 0.00683783 * f * f -
                0.05481717 * rh * rh + 0.00122874 * f * f * rh + 0.00085282 * f * rh * rh -
                0.00000199 * f * f * rh * rh;
        if (rh < 13 && f < 112)
            index -= (13 - rh) / 4 * std::sqrt((17 - std::abs(f - 95)) / 17);
        else if (rh > 85 && f < 87)
            index += (rh - 85) / 10 * (87 - f) / 5;
    }
    return (index - 32) * 5 / 9;
}

std::string coordinateDecimal(double value, int decimals)
{
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        text = "0";
    return text;
}

HttpWeatherProvider::HttpWeatherProvider(std::string baseUrl, std::string userAgent,
                                         std::chrono::milliseconds timeout)
    : baseUrl(std::move(baseUrl))
    , userAgent(std::move(userAgent))
    , timeout(timeout)
{}

std::optional<Reading> HttpWeatherProvider::currentWeather(double latitude, double longitude,
                                                           std::string &error)
{
    auto answer = httpGet(requestUrl(latitude, longitude), userAgent, timeout);
    if (!answer.error.empty()) {
        error = answer.error;
        return std::nullopt;
    }
    if (answer.status < 200 || answer.status > 299) {
        error = "HTTP " + std::to_string(answer.status);
        // Open-Meteo explains a refused request in "reason".
        auto json = nlohmann::json::parse(answer.body, nullptr, false);
        if (json.is_object() && json.contains("reason") && json["reason"].is_string())
            error += ": " + json["reason"].get<std::string>();
        return std::nullopt;
    }
    return parseAnswer(answer.body, latitude, longitude, error);
}

namespace {

nlohmann::json optionalNumber(const std::optional<double> &value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

std::optional<double> optionalNumber(const nlohmann::json &json, const char *member)
{
    const auto found = json.find(member);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    return found->get<double>();
}

template <typename T>
void readMember(const nlohmann::json &json, const char *member, T &value)
{
    if (const auto found = json.find(member); found != json.end())
        value = found->get<T>();
}

} // namespace

void to_json(nlohmann::json &json, const Reading &reading)
{
    nlohmann::json hours = nlohmann::json::array();
    for (const HourForecast &hour : reading.hourly)
        hours.push_back({{"start", hour.start.time_since_epoch().count()},
                         {"offset", hour.offset},
                         {"celsius", hour.celsius},
                         {"condition", hour.condition},
                         {"precipitation", hour.precipitation},
                         {"probability", optionalNumber(hour.probability)},
                         {"day", hour.day}});
    nlohmann::json days = nlohmann::json::array();
    for (const DayForecast &day : reading.daily)
        days.push_back({{"date", day.date},
                        {"high", day.high},
                        {"low", day.low},
                        {"condition", day.condition},
                        {"precipitation", optionalNumber(day.precipitation)},
                        {"probability", optionalNumber(day.probability)},
                        {"sunrise", day.sunrise},
                        {"sunset", day.sunset}});
    nlohmann::json steps = nlohmann::json::array();
    for (const NextHourStep &step : reading.nextHour.steps)
        steps.push_back({{"start", step.start.time_since_epoch().count()},
                         {"precipitation", step.precipitation},
                         {"rain", optionalNumber(step.rain)},
                         {"snowfall", optionalNumber(step.snowfall)}});
    nlohmann::json air;
    if (reading.air) {
        nlohmann::json pollen = nlohmann::json::array();
        for (const auto &[plant, grains] : reading.air->pollen)
            pollen.push_back({plant, grains});
        air = {{"scale", reading.air->scale},
               {"index", reading.air->index},
               {"band", reading.air->band},
               {"pollutant", reading.air->pollutant},
               {"pollen", std::move(pollen)}};
    }
    json = {{"celsius", reading.celsius},
            {"condition", reading.condition},
            {"provider", reading.provider},
            {"updated", reading.updated},
            {"todayHigh", optionalNumber(reading.todayHigh)},
            {"todayLow", optionalNumber(reading.todayLow)},
            {"sunrise", reading.sunrise},
            {"sunset", reading.sunset},
            {"hourly", std::move(hours)},
            {"daily", std::move(days)},
            {"now",
             {{"feelsLike", optionalNumber(reading.now.feelsLike)},
              {"windKmh", optionalNumber(reading.now.windKmh)},
              {"windDirection", optionalNumber(reading.now.windDirection)},
              {"humidity", optionalNumber(reading.now.humidity)}}},
            {"nextHour",
             {{"basis", reading.nextHour.basis},
              {"minutes", reading.nextHour.minutes},
              {"offset", reading.nextHour.offset},
              {"steps", std::move(steps)}}},
            {"details",
             {{"uvNow", optionalNumber(reading.details.uvNow)},
              {"uvMax", optionalNumber(reading.details.uvMax)},
              {"uvClearSky", reading.details.uvClearSky},
              {"pressure", optionalNumber(reading.details.pressure)},
              {"pressureTrend", optionalNumber(reading.details.pressureTrend)},
              {"visibility", optionalNumber(reading.details.visibility)},
              {"dewPoint", optionalNumber(reading.details.dewPoint)}}},
            {"moon",
             {{"phase", reading.moon.phase},
              {"illumination", reading.moon.illumination},
              {"rise", reading.moon.rise},
              {"set", reading.moon.set},
              {"up", reading.moon.up}}},
            {"air", std::move(air)}};
}

void from_json(const nlohmann::json &json, Reading &reading)
{
    reading = Reading();
    readMember(json, "celsius", reading.celsius);
    readMember(json, "condition", reading.condition);
    readMember(json, "provider", reading.provider);
    readMember(json, "updated", reading.updated);
    reading.todayHigh = optionalNumber(json, "todayHigh");
    reading.todayLow = optionalNumber(json, "todayLow");
    readMember(json, "sunrise", reading.sunrise);
    readMember(json, "sunset", reading.sunset);
    if (const auto hours = json.find("hourly"); hours != json.end()) {
        for (const auto &entry : hours->get<std::vector<nlohmann::json>>()) {
            HourForecast hour;
            std::int64_t start = 0;
            readMember(entry, "start", start);
            hour.start = Seconds(std::chrono::seconds(start));
            readMember(entry, "offset", hour.offset);
            readMember(entry, "celsius", hour.celsius);
            readMember(entry, "condition", hour.condition);
            readMember(entry, "precipitation", hour.precipitation);
            hour.probability = optionalNumber(entry, "probability");
            readMember(entry, "day", hour.day);
            reading.hourly.push_back(std::move(hour));
        }
    }
    if (const auto days = json.find("daily"); days != json.end()) {
        for (const auto &entry : days->get<std::vector<nlohmann::json>>()) {
            DayForecast day;
            readMember(entry, "date", day.date);
            readMember(entry, "high", day.high);
            readMember(entry, "low", day.low);
            readMember(entry, "condition", day.condition);
            day.precipitation = optionalNumber(entry, "precipitation");
            day.probability = optionalNumber(entry, "probability");
            readMember(entry, "sunrise", day.sunrise);
            readMember(entry, "sunset", day.sunset);
            reading.daily.push_back(std::move(day));
        }
    }
    if (const auto now = json.find("now"); now != json.end()) {
        reading.now.feelsLike = optionalNumber(*now, "feelsLike");
        reading.now.windKmh = optionalNumber(*now, "windKmh");
        reading.now.windDirection = optionalNumber(*now, "windDirection");
        reading.now.humidity = optionalNumber(*now, "humidity");
    }
    if (const auto next = json.find("nextHour"); next != json.end()) {
        readMember(*next, "basis", reading.nextHour.basis);
        readMember(*next, "minutes", reading.nextHour.minutes);
        readMember(*next, "offset", reading.nextHour.offset);
        if (const auto steps = next->find("steps"); steps != next->end()) {
            for (const auto &entry : steps->get<std::vector<nlohmann::json>>()) {
                NextHourStep step;
                std::int64_t start = 0;
                readMember(entry, "start", start);
                step.start = Seconds(std::chrono::seconds(start));
                readMember(entry, "precipitation", step.precipitation);
                step.rain = optionalNumber(entry, "rain");
                step.snowfall = optionalNumber(entry, "snowfall");
                reading.nextHour.steps.push_back(step);
            }
        }
    }
    if (const auto details = json.find("details"); details != json.end()) {
        reading.details.uvNow = optionalNumber(*details, "uvNow");
        reading.details.uvMax = optionalNumber(*details, "uvMax");
        readMember(*details, "uvClearSky", reading.details.uvClearSky);
        reading.details.pressure = optionalNumber(*details, "pressure");
        reading.details.pressureTrend = optionalNumber(*details, "pressureTrend");
        reading.details.visibility = optionalNumber(*details, "visibility");
        reading.details.dewPoint = optionalNumber(*details, "dewPoint");
    }
    if (const auto moon = json.find("moon"); moon != json.end()) {
        readMember(*moon, "phase", reading.moon.phase);
        readMember(*moon, "illumination", reading.moon.illumination);
        readMember(*moon, "rise", reading.moon.rise);
        readMember(*moon, "set", reading.moon.set);
        readMember(*moon, "up", reading.moon.up);
    }
    if (const auto air = json.find("air"); air != json.end() && !air->is_null()) {
        AirQuality quality;
        readMember(*air, "scale", quality.scale);
        readMember(*air, "index", quality.index);
        readMember(*air, "band", quality.band);
        readMember(*air, "pollutant", quality.pollutant);
        readMember(*air, "pollen", quality.pollen);
        reading.air = std::move(quality);
    }
    reading.forecastJson = forecastJson(reading);
    reading.detailsJson = detailsJson(reading);
}

FailoverProvider::FailoverProvider(std::vector<std::unique_ptr<WeatherProvider>> providers)
    : FailoverProvider(std::move(providers), nullptr)
{}

FailoverProvider::FailoverProvider(std::vector<std::unique_ptr<WeatherProvider>> providers,
                                   std::unique_ptr<MetNowcast> nowcast)
    : FailoverProvider(std::move(providers), std::move(nowcast), nullptr)
{}

FailoverProvider::FailoverProvider(std::vector<std::unique_ptr<WeatherProvider>> providers,
                                   std::unique_ptr<MetNowcast> nowcast, std::unique_ptr<AirQualitySource> air)
    : providers(std::move(providers))
    , nowcast(std::move(nowcast))
    , air(std::move(air))
    , calls(std::make_unique<Calls[]>(this->providers.size()))
{}

FailoverProvider::~FailoverProvider() = default;

void FailoverProvider::addMetrics(Metrics &metrics) const
{
    for (size_t i = 0; i < providers.size(); ++i) {
        const Labels labels{{"provider", std::string(providers[i]->name())}};
        const Calls *counts = &calls[i];
        metrics.addCounter("nimbara_upstream_calls_total", "Calls to a weather provider, by provider.",
                           labels, [counts] { return static_cast<double>(counts->made.get()); });
        metrics.addCounter("nimbara_upstream_failures_total",
                           "Calls to a weather provider that brought no reading, by provider.", labels,
                           [counts] { return static_cast<double>(counts->failed.get()); });
    }
}

std::optional<Reading> FailoverProvider::currentWeather(double latitude, double longitude, std::string &error)
{
    error.clear();
    for (size_t i = 0; i < providers.size(); ++i) {
        const auto &provider = providers[i];
        std::string reason;
        calls[i].made.add();
        try {
            if (auto reading = provider->currentWeather(latitude, longitude, reason)) {
                if (nowcast)
                    nowcast->improve(*reading, latitude, longitude);
                if (air)
                    air->improve(*reading, latitude, longitude);
                reading->forecastJson = forecastJson(*reading);
                reading->detailsJson = detailsJson(*reading);
                return reading;
            }
        } catch (const std::exception &exception) {
            reason = exception.what();
        }
        calls[i].failed.add();
        logLine("upstream " + std::string(provider->name()) + " failed for " +
                coordinateDecimal(latitude, 4) + "," + coordinateDecimal(longitude, 4) + ": " +
                escapeForLog(reason)); // upstream text
        if (!error.empty())
            error += "; ";
        error += std::string(provider->name()) + ": " + reason;
    }
    if (providers.empty())
        error = "no provider";
    return std::nullopt;
}

} // namespace nimbara::server

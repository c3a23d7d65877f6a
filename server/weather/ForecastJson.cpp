#include "weather/ForecastJson.h"

#include <charconv>
#include <cmath>

namespace nimbara::server {

namespace {

class ForecastWriter
{
public:
    explicit ForecastWriter(std::string &out)
        : out(out)
    {}

    void write(const Reading &reading)
    {
        if (!reading.updated.empty())
            text(",\"updated\":", reading.updated);
        if (!reading.provider.empty())
            text(",\"provider\":", reading.provider);
        if (reading.todayHigh && reading.todayLow) {
            out += ",\"today\":{\"high\":";
            bothUnits(*reading.todayHigh);
            out += ",\"low\":";
            bothUnits(*reading.todayLow);
            out += '}';
        }
        if (!reading.sunrise.empty())
            text(",\"sunrise\":", reading.sunrise);
        if (!reading.sunset.empty())
            text(",\"sunset\":", reading.sunset);
        writeNow(reading.now);
        writeDaily(reading.daily);
        if (reading.hourly.empty())
            return;
        out += ",\"hourly\":[";
        for (const HourForecast &hour : reading.hourly) {
            if (out.back() == '}')
                out += ',';
            text("{\"time\":", hour.time());
            integer(",\"celsius\":", wholeDegrees(hour.celsius));
            integer(",\"temp\":", wholeDegrees(fahrenheit(hour.celsius)));
            text(",\"condition\":", hour.condition);
            out += ",\"precipitation\":";
            decimal(std::round(hour.precipitation * 10) / 10);
            if (hour.probability)
                integer(",\"probability\":", std::lround(*hour.probability));
            out += hour.day ? ",\"day\":true}" : ",\"day\":false}";
        }
        out += ']';
    }

    void writeDetails(const Reading &reading)
    {
        writeNextHour(reading.nextHour);
        const WeatherDetails &details = reading.details;
        if (details.uvNow || details.uvMax) {
            out += ",\"uv\":{";
            if (details.uvNow)
                integer("\"now\":", std::lround(*details.uvNow));
            if (details.uvMax)
                integer(details.uvNow ? ",\"max\":" : "\"max\":", std::lround(*details.uvMax));
            if (details.uvClearSky)
                out += ",\"clearSky\":true";
            out += '}';
        }
        if (details.pressure) {
            // hPa, and what readers elsewhere use: inches of mercury (US), millimetres (Russia).
            integer(",\"pressure\":{\"hpa\":", std::lround(*details.pressure));
            out += ",\"inHg\":";
            decimal(std::round(*details.pressure / 33.8639 * 100) / 100);
            integer(",\"mmHg\":", std::lround(*details.pressure / 1.333224));
            // Meteorologists' tendency over three hours; a change under 1 hPa is steady.
            if (details.pressureTrend)
                text(",\"trend\":", *details.pressureTrend >= 1    ? "rising"
                                    : *details.pressureTrend <= -1 ? "falling"
                                                                   : "steady");
            out += '}';
        }
        if (details.visibility) {
            integer(",\"visibility\":{\"m\":", std::lround(*details.visibility));
            out += ",\"mi\":";
            decimal(std::round(*details.visibility / 1609.344 * 10) / 10);
            out += '}';
        }
        if (details.dewPoint) {
            out += ",\"dewPoint\":";
            bothUnits(*details.dewPoint);
        }
        if (reading.air) {
            const AirQuality &air = *reading.air;
            text(",\"air\":{\"scale\":", air.scale);
            integer(",\"index\":", std::lround(air.index));
            text(",\"band\":", air.band);
            if (!air.pollutant.empty())
                text(",\"pollutant\":", air.pollutant);
            if (!air.pollen.empty()) {
                out += ",\"pollen\":{";
                for (const auto &[plant, grains] : air.pollen) {
                    if (out.back() != '{')
                        out += ',';
                    text("", plant);
                    integer(":", std::lround(grains));
                }
                out += '}';
            }
            out += '}';
        }
        const MoonDetails &moon = reading.moon;
        if (!moon.phase.empty()) {
            text(",\"moon\":{\"phase\":", moon.phase);
            integer(",\"illumination\":", std::lround(moon.illumination));
            if (!moon.rise.empty())
                text(",\"rise\":", moon.rise);
            if (!moon.set.empty())
                text(",\"set\":", moon.set);
            if (moon.rise.empty() && moon.set.empty())
                out += moon.up ? ",\"up\":true" : ",\"up\":false";
            out += '}';
        }
    }

private:
    // Each step's precipitation in mm (to a hundredth: a quarter hour's drizzle is a few of them) and
    // where given its rain in mm and snowfall in cm.
    void writeNextHour(const NextHour &next)
    {
        if (next.steps.empty() || next.basis.empty())
            return;
        text(",\"nextHour\":{\"basis\":", next.basis);
        integer(",\"minutes\":", next.minutes);
        out += ",\"steps\":[";
        for (const NextHourStep &step : next.steps) {
            if (out.back() == '}')
                out += ',';
            text("{\"time\":", localTimeText(step.start, next.offset));
            out += ",\"precipitation\":";
            decimal(std::round(step.precipitation * 100) / 100);
            if (step.rain) {
                out += ",\"rain\":";
                decimal(std::round(*step.rain * 100) / 100);
            }
            if (step.snowfall) {
                out += ",\"snowfall\":";
                decimal(std::round(*step.snowfall * 100) / 100);
            }
            out += '}';
        }
        out += "]}";
    }

    // Wind in km/h, mph and m/s, whichever the reader's locale uses, and the degrees it comes from
    // (0 = north); the feels-like in both units as every temperature.
    void writeNow(const NowDetails &now)
    {
        if (now.empty())
            return;
        out += ",\"now\":{";
        const size_t start = out.size();
        const auto separate = [&] {
            if (out.size() > start)
                out += ',';
        };
        if (now.feelsLike) {
            out += "\"feelsLike\":";
            bothUnits(*now.feelsLike);
        }
        if (now.windKmh) {
            separate();
            integer("\"wind\":{\"kmh\":", std::lround(*now.windKmh));
            integer(",\"mph\":", std::lround(*now.windKmh / 1.609344));
            integer(",\"ms\":", std::lround(*now.windKmh / 3.6));
            if (now.windDirection)
                integer(",\"direction\":", std::lround(*now.windDirection) % 360);
            out += '}';
        }
        if (now.humidity) {
            separate();
            integer("\"humidity\":", std::lround(*now.humidity));
        }
        out += '}';
    }

    void writeDaily(const std::vector<DayForecast> &days)
    {
        if (days.empty())
            return;
        out += ",\"daily\":[";
        for (const DayForecast &day : days) {
            if (out.back() == '}')
                out += ',';
            text("{\"date\":", day.date);
            out += ",\"high\":";
            bothUnits(day.high);
            out += ",\"low\":";
            bothUnits(day.low);
            text(",\"condition\":", day.condition);
            if (day.precipitation) {
                out += ",\"precipitation\":";
                decimal(std::round(*day.precipitation * 10) / 10);
            }
            if (day.probability)
                integer(",\"probability\":", std::lround(*day.probability));
            if (!day.sunrise.empty())
                text(",\"sunrise\":", day.sunrise);
            if (!day.sunset.empty())
                text(",\"sunset\":", day.sunset);
            out += '}';
        }
        out += ']';
    }

    // The service writes these texts itself (names, times); anything outside printable ASCII is
    // replaced rather than trusted.
    void text(std::string_view key, std::string_view value)
    {
        out += key;
        out += '"';
        for (char c : value) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c >= 0x20 && c < 0x7f ? c : '?';
        }
        out += '"';
    }

    void integer(std::string_view key, long value)
    {
        out += key;
        char buffer[24];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, error == std::errc() ? end : buffer);
    }

    void decimal(double value)
    {
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0);
        out.append(buffer, error == std::errc() ? end : buffer);
    }

    // A temperature in both units, rounded as the weather line's.
    void bothUnits(double celsius)
    {
        integer("{\"celsius\":", wholeDegrees(celsius));
        integer(",\"temp\":", wholeDegrees(fahrenheit(celsius)));
        out += '}';
    }

    std::string &out;
};

} // namespace

std::string forecastJson(const Reading &reading)
{
    std::string text;
    text.reserve(320 + 140 * reading.hourly.size() + 200 * reading.daily.size());
    ForecastWriter(text).write(reading);
    return text;
}

std::string detailsJson(const Reading &reading)
{
    std::string text;
    text.reserve(360 + 80 * reading.nextHour.steps.size());
    ForecastWriter(text).writeDetails(reading);
    return text;
}

long wholeDegrees(double value)
{
    return std::lround(value);
}

double fahrenheit(double celsius)
{
    return celsius * 9 / 5 + 32;
}

} // namespace nimbara::server

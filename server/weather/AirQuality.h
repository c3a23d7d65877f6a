#pragma once

#include "weather/Providers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nimbara::server {

// Open-Meteo's air-quality API (CAMS Europe at about 11 km inside its domain, CAMS global elsewhere):
// the index in the scale of the place's region, the European Air Quality Index inside CAMS Europe's
// domain and the US AQI elsewhere, its band, the pollutant that sets it and, in Europe, the pollen.
// A cell of 0.1 degree is fetched at most once an hour for everyone in it: the models update hourly.
class AirQualitySource
{
public:
    using Clock = std::chrono::system_clock;
    using Now = std::function<Clock::time_point()>;

    AirQualitySource(std::string baseUrl, std::string userAgent, std::chrono::milliseconds timeout,
                     Now now = &Clock::now);

    static bool european(double latitude, double longitude);
    std::string requestUrl(double latitude, double longitude) const;
    static std::optional<AirQuality> parse(std::string_view body, bool european, std::string &error);

    // The air for a reading: from the cell's answer of the last hour, else fetched; a failure leaves
    // the reading without it (and a log line), and the cell is not asked again within the hour.
    void improve(Reading &reading, double latitude, double longitude);

private:
    struct Cell
    {
        std::optional<AirQuality> air;
        Clock::time_point fetchedAt;
    };

    std::string baseUrl;
    std::string userAgent;
    std::chrono::milliseconds timeout;
    Now now;
    std::mutex mutex;
    std::unordered_map<std::uint64_t, Cell> cells;
};

} // namespace nimbara::server

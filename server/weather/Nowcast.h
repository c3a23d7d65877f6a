#pragma once

#include "weather/Providers.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara::server {

// MET Norway's Nowcast 2.0: the precipitation of the next two hours in 5-minute steps, from radar
// over Norway, Sweden, Finland and Denmark. Only a place whose radar coverage is "ok" gets a next hour
// on the basis "radar"; "temporarily unavailable" and "no coverage" leave the model's next hour in place.
class MetNowcast
{
public:
    enum class Coverage { ok, temporarilyUnavailable, none };

    struct Answer
    {
        Coverage coverage = Coverage::none;
        NextHour nextHour{}; // basis "radar", filled only when the coverage is ok
    };

    MetNowcast(std::string baseUrl, std::string userAgent, std::chrono::milliseconds timeout);

    // Whether a position lies in the box around the four countries: elsewhere it is not asked at all.
    static bool mayCover(double latitude, double longitude);
    std::string requestUrl(double latitude, double longitude) const;
    // The answer for a position, or nothing with the reason in error. offset: the place's offset from
    // UTC, for the steps' local times.
    std::optional<Answer> fetch(double latitude, double longitude, int offset, std::string &error) const;
    static std::optional<Answer> parse(std::string_view body, int offset, std::string &error);

    // Puts the radar's next hour into a reading where the position is covered; a failure or a place
    // without coverage leaves the reading as it was (a failure with a log line).
    void improve(Reading &reading, double latitude, double longitude) const;

private:
    std::string baseUrl;
    std::string userAgent;
    std::chrono::milliseconds timeout;
};

} // namespace nimbara::server

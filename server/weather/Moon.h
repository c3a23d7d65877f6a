#pragma once

#include "weather/LocalTime.h"

#include <optional>
#include <string_view>

namespace nimbara::server {

// The moon on a local day at a place: its phase, how much of it is lit and when it rises and sets.
struct MoonDay
{
    // "new", "waxing-crescent", "first-quarter", "waxing-gibbous", "full", "waning-gibbous",
    // "last-quarter", "waning-crescent": a principal phase names the local day in which it falls, as
    // calendars do; the other days are named by the quarter between two of them.
    std::string_view phase;
    double illumination = 0;       // the lit fraction of the disc at the instant asked for, in percent
    std::optional<Seconds> rise{}; // the first rise and set within the day; either may be missing,
    std::optional<Seconds> set{};  // as on one day of each month anywhere and on many in the polar regions
    bool up = false;               // above the horizon at the day's start
};

// The moon from the Astronomical Almanac's low-precision series for its longitude, latitude and
// parallax (good to about 0.3°, 0.2° and 0.003°) and the sun's low-accuracy longitude (Meeus, chapter
// 25): phases fall within about half an hour of the true instants, and rise and set (upper limb on the
// horizon, with refraction and parallax: Meeus' h0 = 0.7275 π − 0.567°) within a few minutes outside
// the polar regions. day: days since 1970-01-01 of the local date; offsetSeconds: the place's offset
// from UTC that day; at: the instant of the illumination.
MoonDay moonDay(double latitude, double longitude, long day, int offsetSeconds, Seconds at);

} // namespace nimbara::server

#include "weather/Moon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace nimbara::server {

namespace {

constexpr double julianUnixEpoch = 2440587.5;
constexpr double julianJ2000 = 2451545.0;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

double julian(Seconds at)
{
    return julianUnixEpoch + static_cast<double>(at.time_since_epoch().count()) / 86400;
}

double sinDegrees(double degrees)
{
    return std::sin(radians(degrees));
}

double cosDegrees(double degrees)
{
    return std::cos(radians(degrees));
}

double normalized(double degrees)
{
    const double turned = std::fmod(degrees, 360);
    return turned < 0 ? turned + 360 : turned;
}

struct Position
{
    double longitude; // ecliptic, degrees
    double latitude;
    double parallax;
    double sunLongitude;
};

Position positionAt(Seconds at)
{
    const double t = (julian(at) - julianJ2000) / 36525;
    Position position;
    position.longitude =
        normalized(218.32 + 481267.881 * t + 6.29 * sinDegrees(135.0 + 477198.87 * t) -
                   1.27 * sinDegrees(259.3 - 413335.36 * t) + 0.66 * sinDegrees(235.7 + 890534.22 * t) +
                   0.21 * sinDegrees(269.9 + 954397.74 * t) - 0.19 * sinDegrees(357.5 + 35999.05 * t) -
                   0.11 * sinDegrees(186.5 + 966404.03 * t));
    position.latitude = 5.13 * sinDegrees(93.3 + 483202.02 * t) + 0.28 * sinDegrees(228.2 + 960400.89 * t) -
                        0.28 * sinDegrees(318.3 + 6003.15 * t) - 0.17 * sinDegrees(217.6 - 407332.21 * t);
    position.parallax =
        0.9508 + 0.0518 * cosDegrees(135.0 + 477198.87 * t) + 0.0095 * cosDegrees(259.3 - 413335.36 * t) +
        0.0078 * cosDegrees(235.7 + 890534.22 * t) + 0.0028 * cosDegrees(269.9 + 954397.74 * t);
    const double anomaly = 357.52911 + 35999.05029 * t;
    const double centre = (1.914602 - 0.004817 * t) * sinDegrees(anomaly) +
                          0.019993 * sinDegrees(2 * anomaly) + 0.000289 * sinDegrees(3 * anomaly);
    position.sunLongitude = normalized(280.46646 + 36000.76983 * t + centre);
    return position;
}

// The moon's age as an angle: 0 at new moon, 90 at first quarter, 180 at full, 270 at last quarter.
double elongation(const Position &position)
{
    return normalized(position.longitude - position.sunLongitude);
}

// The moon's altitude above the horizon less the altitude at which its upper limb touches it, degrees.
double aboveRising(Seconds at, double latitude, double longitude)
{
    const Position position = positionAt(at);
    const double d = julian(at) - julianJ2000;
    const double obliquity = radians(23.4393 - 0.0000004 * d);
    const double lambda = radians(position.longitude);
    const double beta = radians(position.latitude);
    const double rightAscension = std::atan2(
        std::sin(lambda) * std::cos(obliquity) - std::tan(beta) * std::sin(obliquity), std::cos(lambda));
    const double declination = std::asin(std::sin(beta) * std::cos(obliquity) +
                                         std::cos(beta) * std::sin(obliquity) * std::sin(lambda));
    const double siderealTime = radians(normalized(280.46061837 + 360.98564736629 * d + longitude));
    const double hourAngle = siderealTime - rightAscension;
    const double phi = radians(latitude);
    const double altitude = degrees(std::asin(std::sin(phi) * std::sin(declination) +
                                              std::cos(phi) * std::cos(declination) * std::cos(hourAngle)));
    return altitude - (0.7275 * position.parallax - 0.5667);
}

// The instant within [from, to] where the altitude crosses the rising altitude, to about ten seconds.
Seconds crossing(Seconds from, Seconds to, double latitude, double longitude)
{
    const bool risingAtStart = aboveRising(from, latitude, longitude) > 0;
    while (to - from > std::chrono::seconds(10)) {
        const Seconds middle = from + (to - from) / 2;
        if ((aboveRising(middle, latitude, longitude) > 0) == risingAtStart)
            from = middle;
        else
            to = middle;
    }
    return from + (to - from) / 2;
}

constexpr std::array<std::string_view, 4> principalPhases{"new", "first-quarter", "full", "last-quarter"};
constexpr std::array<std::string_view, 4> quarterPhases{"waxing-crescent", "waxing-gibbous", "waning-gibbous",
                                                        "waning-crescent"};

} // namespace

MoonDay moonDay(double latitude, double longitude, long day, int offsetSeconds, Seconds at)
{
    MoonDay moon;
    const Seconds start = Seconds(std::chrono::days(day)) - std::chrono::seconds(offsetSeconds);
    const Seconds end = start + std::chrono::days(1);

    // The age grows by about 12° a day: a multiple of 90° passed within the day is its principal phase.
    const double ageAtStart = elongation(positionAt(start));
    const double ageAtEnd = ageAtStart + normalized(elongation(positionAt(end)) - ageAtStart);
    const auto quarterAtStart = static_cast<long>(std::floor(ageAtStart / 90));
    const auto quarterAtEnd = static_cast<long>(std::floor(ageAtEnd / 90));
    moon.phase = quarterAtEnd != quarterAtStart ? principalPhases[static_cast<size_t>(quarterAtEnd % 4)]
                                                : quarterPhases[static_cast<size_t>(quarterAtStart % 4)];

    // The lit fraction from the angle between sun and moon seen from the earth (the phase angle taken
    // as its supplement, which the moon's nearness makes good to a tenth of a degree).
    const Position now = positionAt(at);
    const double cosSeparation =
        std::cos(radians(now.latitude)) * std::cos(radians(now.longitude - now.sunLongitude));
    moon.illumination = std::clamp((1 - cosSeparation) / 2 * 100, 0.0, 100.0);

    // Hourly altitudes, then each change of side narrowed down: the moon rises or sets at most about
    // once an hour even in the polar regions.
    moon.up = aboveRising(start, latitude, longitude) > 0;
    bool above = moon.up;
    for (Seconds from = start; from < end && (!moon.rise || !moon.set); from += std::chrono::hours(1)) {
        const Seconds to = from + std::chrono::hours(1);
        const bool aboveAtEnd = aboveRising(to, latitude, longitude) > 0;
        if (aboveAtEnd != above) {
            std::optional<Seconds> &event = aboveAtEnd ? moon.rise : moon.set;
            if (!event)
                event = crossing(from, to, latitude, longitude);
        }
        above = aboveAtEnd;
    }
    return moon;
}

} // namespace nimbara::server

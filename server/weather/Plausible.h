#pragma once

// What the providers' readers share: the checks that keep a broken answer's numbers out of a reading,
// and the sizes of the forecast they keep. Private to weather/.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara::server {

inline constexpr size_t forecastHours = 24;
inline constexpr size_t forecastDays = 7;
// Offsets beyond ±18 hours are no place's.
inline constexpr int maxOffsetSeconds = 18 * 3600;

// Sanity limits of a surface air temperature; anything outside is a broken answer.
bool plausibleCelsius(double celsius);
std::optional<double> plausible(std::optional<double> celsius);
// An amount of precipitation in mm, and its probability in percent; nothing for nonsense.
std::optional<double> precipitationAmount(std::optional<double> mm);
std::optional<double> percentage(std::optional<double> percent);
// A wind speed in km/h (the strongest gusts measured stay below 410) and a direction in degrees.
std::optional<double> windSpeed(std::optional<double> kmh);
std::optional<double> windDirection(std::optional<double> degrees);

// The UV index (0 to 30: the highest measured stays below 25), sea-level pressure in hPa (the records
// lie between 870 and 1084), visibility in metres and a dew point, which lies at or below the air's
// temperature.
std::optional<double> uvIndex(std::optional<double> index);
std::optional<double> seaLevelPressure(std::optional<double> hpa);
std::optional<double> visibilityMetres(std::optional<double> metres);
std::optional<double> dewPoint(std::optional<double> celsius, double airCelsius);

struct Reading;
// The moon on the local day of an instant at a position; nothing where the position is not a number.
void addMoon(Reading &reading, double latitude, double longitude, std::chrono::sys_seconds at, int offset);

// The answer as a JSON object, or nothing with the reason in error.
std::optional<nlohmann::json> parseObject(std::string_view body, std::string &error);

} // namespace nimbara::server

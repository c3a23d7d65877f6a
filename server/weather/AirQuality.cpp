#include "weather/AirQuality.h"

#include "core/ServiceLog.h"
#include "http/AccessLog.h"
#include "weather/Plausible.h"

#include <array>
#include <cmath>

namespace nimbara::server {

namespace {

constexpr auto refreshAfter = std::chrono::hours(1);
// More cells than this and those older than the hour go.
constexpr size_t sweepAbove = 50000;

struct Scale
{
    std::string_view name;
    std::string_view index;            // the member of the overall index
    std::string_view subPrefix;        // the pollutants' sub-indices: prefix + pollutant
    std::array<double, 5> upperBounds; // of each band but the last
    std::array<std::string_view, 6> bands;
};

// The EEA's bands of the European index, and the US EPA's of its AQI.
constexpr Scale europeanScale{"eaqi",
                              "european_aqi",
                              "european_aqi_",
                              {20, 40, 60, 80, 100},
                              {"good", "fair", "moderate", "poor", "very-poor", "extremely-poor"}};
constexpr Scale usScale{
    "usaqi",
    "us_aqi",
    "us_aqi_",
    {50, 100, 150, 200, 300},
    {"good", "moderate", "unhealthy-for-sensitive-groups", "unhealthy", "very-unhealthy", "hazardous"}};

constexpr std::array<std::string_view, 5> pollutants{"pm2_5", "pm10", "ozone", "nitrogen_dioxide",
                                                     "sulphur_dioxide"};
constexpr std::array<std::string_view, 6> plants{"alder", "birch", "grass", "mugwort", "olive", "ragweed"};

std::string joined(const Scale &scale, bool withPollen)
{
    std::string members(scale.index);
    for (std::string_view pollutant : pollutants)
        members += "," + std::string(scale.subPrefix) + std::string(pollutant);
    if (withPollen) {
        for (std::string_view plant : plants)
            members += "," + std::string(plant) + "_pollen";
    }
    return members;
}

std::optional<double> numberIn(const nlohmann::json &object, const std::string &member)
{
    const auto found = object.find(member);
    if (found == object.end() || !found->is_number() || !std::isfinite(found->get<double>()))
        return std::nullopt;
    return found->get<double>();
}

} // namespace

AirQualitySource::AirQualitySource(std::string baseUrl, std::string userAgent,
                                   std::chrono::milliseconds timeout, Now now)
    : baseUrl(std::move(baseUrl))
    , userAgent(std::move(userAgent))
    , timeout(timeout)
    , now(std::move(now))
{}

bool AirQualitySource::european(double latitude, double longitude)
{
    // CAMS Europe's domain, where the European index and the pollen are computed.
    return latitude >= 30.05 && latitude <= 71.95 && longitude >= -24.95 && longitude <= 44.95;
}

std::string AirQualitySource::requestUrl(double latitude, double longitude) const
{
    const bool inEurope = european(latitude, longitude);
    return baseUrl + "/v1/air-quality?latitude=" + coordinateDecimal(latitude, 4) +
           "&longitude=" + coordinateDecimal(longitude, 4) +
           "&current=" + joined(inEurope ? europeanScale : usScale, inEurope) + "&domains=auto&timezone=auto";
}

std::optional<AirQuality> AirQualitySource::parse(std::string_view body, bool european, std::string &error)
{
    auto json = parseObject(body, error);
    if (!json)
        return std::nullopt;
    const auto current = json->find("current");
    if (current == json->end() || !current->is_object()) {
        error = "no \"current\" block";
        return std::nullopt;
    }
    const Scale &scale = european ? europeanScale : usScale;
    // Both indices are open-ended above their last band; beyond 1000 is no air anyone measured.
    const auto index = numberIn(*current, std::string(scale.index));
    if (!index || *index < 0 || *index > 1000) {
        error = "no plausible " + std::string(scale.index);
        return std::nullopt;
    }
    AirQuality air;
    air.scale = scale.name;
    air.index = *index;
    size_t band = 0;
    while (band < scale.upperBounds.size() && std::round(*index) > scale.upperBounds[band])
        ++band;
    air.band = scale.bands[band];
    // The pollutant whose sub-index is the index (the highest), where the sub-indices are given.
    double highest = -1;
    for (std::string_view pollutant : pollutants) {
        const auto sub = numberIn(*current, std::string(scale.subPrefix) + std::string(pollutant));
        if (sub && *sub >= 0 && *sub <= 1000 && *sub > highest) {
            highest = *sub;
            air.pollutant = pollutant;
        }
    }
    if (european) {
        for (std::string_view plant : plants) {
            // Grains per m³: the worst seasons reach some thousands.
            const auto grains = numberIn(*current, std::string(plant) + "_pollen");
            if (grains && *grains >= 0 && *grains < 100000)
                air.pollen.emplace_back(plant, *grains);
        }
    }
    return air;
}

void AirQualitySource::improve(Reading &reading, double latitude, double longitude)
{
    const auto key = (static_cast<std::uint64_t>(std::lround((latitude + 90) * 10)) << 32) |
                     static_cast<std::uint64_t>(std::lround((longitude + 180) * 10));
    const auto at = now();
    {
        std::lock_guard lock(mutex);
        if (const auto known = cells.find(key);
            known != cells.end() && at - known->second.fetchedAt < refreshAfter) {
            reading.air = known->second.air;
            return;
        }
    }
    std::string error;
    std::optional<AirQuality> air;
    try {
        const auto answer = httpGet(requestUrl(latitude, longitude), userAgent, timeout);
        if (!answer.error.empty())
            error = answer.error;
        else if (answer.status < 200 || answer.status > 299)
            error = "HTTP " + std::to_string(answer.status);
        else
            air = parse(answer.body, european(latitude, longitude), error);
    } catch (const std::exception &exception) {
        error = exception.what();
    }
    if (!air)
        logLine("upstream open-meteo air quality failed for " + coordinateDecimal(latitude, 4) + "," +
                coordinateDecimal(longitude, 4) + ": " + escapeForLog(error));
    reading.air = air;
    std::lock_guard lock(mutex);
    if (cells.size() > sweepAbove)
        std::erase_if(cells, [&](const auto &cell) { return at - cell.second.fetchedAt >= refreshAfter; });
    cells[key] = Cell{std::move(air), at};
}

} // namespace nimbara::server

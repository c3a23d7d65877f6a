#include "weather/Nowcast.h"

#include "core/ServiceLog.h"
#include "http/AccessLog.h"
#include "weather/Plausible.h"

#include <charconv>
#include <cmath>

namespace nimbara::server {

namespace {

// "2024-05-01T13:00+05:30" → its offset in seconds.
std::optional<int> offsetOf(std::string_view localTime)
{
    if (localTime.size() != 22 || (localTime[16] != '+' && localTime[16] != '-') || localTime[19] != ':')
        return std::nullopt;
    int hours = 0;
    int minutes = 0;
    const char *text = localTime.data();
    if (std::from_chars(text + 17, text + 19, hours).ptr != text + 19 ||
        std::from_chars(text + 20, text + 22, minutes).ptr != text + 22)
        return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    return localTime[16] == '-' ? -seconds : seconds;
}

} // namespace

MetNowcast::MetNowcast(std::string baseUrl, std::string userAgent, std::chrono::milliseconds timeout)
    : baseUrl(std::move(baseUrl))
    , userAgent(std::move(userAgent))
    , timeout(timeout)
{}

bool MetNowcast::mayCover(double latitude, double longitude)
{
    // Denmark's south to Norway's North Cape, Norway's west coast to Finland's east border.
    return latitude >= 54 && latitude <= 71.5 && longitude >= 4 && longitude <= 32;
}

std::string MetNowcast::requestUrl(double latitude, double longitude) const
{
    // The same four decimals at most as the location forecast.
    return baseUrl + "/weatherapi/nowcast/2.0/complete?lat=" + coordinateDecimal(latitude, 4) +
           "&lon=" + coordinateDecimal(longitude, 4);
}

std::optional<MetNowcast::Answer> MetNowcast::fetch(double latitude, double longitude, int offset,
                                                    std::string &error) const
{
    const auto answer = httpGet(requestUrl(latitude, longitude), userAgent, timeout);
    if (!answer.error.empty()) {
        error = answer.error;
        return std::nullopt;
    }
    if (answer.status < 200 || answer.status > 299) {
        error = "HTTP " + std::to_string(answer.status);
        return std::nullopt;
    }
    return parse(answer.body, offset, error);
}

std::optional<MetNowcast::Answer> MetNowcast::parse(std::string_view body, int offset, std::string &error)
{
    auto json = parseObject(body, error);
    if (!json)
        return std::nullopt;
    const auto coverage = json->value("/properties/meta/radar_coverage"_json_pointer, nlohmann::json());
    Answer answer;
    if (coverage == "temporarily unavailable") {
        answer.coverage = Coverage::temporarilyUnavailable;
        return answer;
    }
    if (coverage == "no coverage")
        return answer;
    if (coverage != "ok") {
        error = "no radar_coverage";
        return std::nullopt;
    }
    const auto series = json->value("/properties/timeseries"_json_pointer, nlohmann::json());
    if (!series.is_array()) {
        error = "no time series";
        return std::nullopt;
    }
    // Each step's rate (mm/h) holds for the five minutes from its time; an hour from the first step,
    // each step following the one before, or none.
    constexpr auto step = std::chrono::minutes(5);
    NextHour next{"radar", 5, offset, {}};
    for (const auto &entry : series) {
        const auto time = entry.is_object() ? entry.value("time", nlohmann::json()) : nlohmann::json();
        const auto start = time.is_string() && time.get<std::string>().ends_with('Z')
                               ? parseCivilTime(time.get<std::string>())
                               : std::nullopt;
        const auto rate =
            entry.is_object()
                ? entry.value("/data/instant/details/precipitation_rate"_json_pointer, nlohmann::json())
                : nlohmann::json();
        const auto mmPerHour = rate.is_number() && std::isfinite(rate.get<double>())
                                   ? std::optional(rate.get<double>())
                                   : std::nullopt;
        // The heaviest rain measured falls at under 400 mm an hour.
        if (!start || !mmPerHour || *mmPerHour < 0 || *mmPerHour > 400 ||
            (!next.steps.empty() && next.steps.back().start + step != *start)) {
            error = "a broken step in the time series";
            return std::nullopt;
        }
        next.steps.push_back({*start, *mmPerHour * 5 / 60, std::nullopt, std::nullopt});
        if (next.steps.size() == 12)
            break;
    }
    if (next.steps.size() < 12) {
        error = "less than an hour of steps";
        return std::nullopt;
    }
    answer.coverage = Coverage::ok;
    answer.nextHour = std::move(next);
    return answer;
}

void MetNowcast::improve(Reading &reading, double latitude, double longitude) const
{
    const auto offset = offsetOf(reading.updated);
    if (!offset || !mayCover(latitude, longitude))
        return;
    std::string error;
    std::optional<Answer> answer;
    try {
        answer = fetch(latitude, longitude, *offset, error);
    } catch (const std::exception &exception) { // a member of another type on the way to one
        error = exception.what();
    }
    if (!answer) {
        logLine("upstream met-norway nowcast failed for " + coordinateDecimal(latitude, 4) + "," +
                coordinateDecimal(longitude, 4) + ": " + escapeForLog(error));
        return;
    }
    if (answer->coverage == Coverage::ok)
        reading.nextHour = answer->nextHour;
}

} // namespace nimbara::server

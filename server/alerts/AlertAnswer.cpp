#include "alerts/AlertAnswer.h"

#include "core/Envelope.h"
#include "core/RawParams.h"
#include "core/VisibleText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace nimbara::server {

namespace {

const std::vector<std::string_view> alertKeys{"v1", "v2", "v4"};

// A coordinate as the client writes a double: plain decimal text, nothing around it.
std::optional<double> coordinate(const Params &params, std::string_view key, double limit)
{
    const std::string text = valueOf(params, key);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::abs(value) > limit)
        return std::nullopt;
    return value;
}

std::string timeText(std::optional<AlertTime> time)
{
    if (!time)
        return {};
    const auto day = std::chrono::floor<std::chrono::days>(*time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(*time - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

} // namespace

std::string_view creditOf(std::string_view source)
{
    if (source == "meteoalarm")
        return "MeteoAlarm (EUMETNET) and the issuing national weather service";
    if (source == "nws")
        return "US National Weather Service";
    if (source == "metalerts")
        return "MET Norway (CC BY 4.0)";
    return "";
}

Reply alertsAnswer(const AlertSet &set, std::string_view query, AlertTime now)
{
    const Params params = parsePairs(query, alertKeys);
    const auto latitude = coordinate(params, "v1", 90);
    const auto longitude = coordinate(params, "v2", 180);
    if (!latitude || !longitude)
        return errorReply(400, GateError::malformedRequest);
    const std::string language = valueOf(params, "v4").substr(0, 16);
    auto warnings = nlohmann::ordered_json::array();
    for (const auto &warning : set.at(*latitude, *longitude, now)) {
        const WarningText &text = warning->textFor(language);
        warnings.push_back({
            {"id", warning->key()},
            {"severity", severityName(warning->severity)},
            {"urgency", warning->urgency},
            {"certainty", warning->certainty},
            {"event", text.event},
            {"headline", text.headline},
            {"description", text.description},
            {"instruction", text.instruction},
            {"issuer", text.senderName},
            {"area", warning->areas.empty() ? std::string() : warning->areas.front().description},
            {"sent", timeText(warning->sent)},
            {"onset", timeText(warning->onset ? warning->onset : warning->effective)},
            {"expires", timeText(warning->expires)},
            {"language", text.language},
            {"web", text.web},
            {"credit", creditOf(warning->source)},
        });
    }
    nlohmann::ordered_json envelope{{"status", "ok"}, {"data", {{"warnings", std::move(warnings)}}}};
    return {200, answerJson(std::move(envelope))};
}

} // namespace nimbara::server

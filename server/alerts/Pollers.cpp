#include "alerts/Pollers.h"

#include "core/ServiceLog.h"

#include <algorithm>

namespace nimbara::server {

namespace {

void logFailure(std::string_view source, std::string_view feed, std::string_view error)
{
    logLine("warnings from " + std::string(source) + " (" + std::string(feed) +
            ") not read: " + std::string(error));
}

} // namespace

ConditionalFetch::ConditionalFetch(SourceAccess access)
    : where(std::move(access))
{}

ConditionalFetch::Outcome ConditionalFetch::get(const std::string &url, const std::string &accept,
                                                size_t maxBytes, HttpAnswer &answer)
{
    HttpConditions conditions;
    conditions.accept = accept;
    conditions.maxBytes = maxBytes;
    if (auto found = validators.find(url); found != validators.end()) {
        conditions.ifNoneMatch = found->second.etag;
        conditions.ifModifiedSince = found->second.lastModified;
    }
    answer = httpGet(url, where.userAgent, where.timeout, conditions);
    if (!answer.error.empty())
        return Outcome::Failed;
    if (answer.status == 304 && validators.contains(url))
        return Outcome::Unchanged;
    if (answer.status < 200 || answer.status > 299) {
        answer.error = "status " + std::to_string(answer.status);
        return Outcome::Failed;
    }
    if (!answer.etag.empty() || !answer.lastModified.empty())
        validators[url] = {answer.etag, answer.lastModified};
    else
        validators.erase(url);
    return Outcome::Fresh;
}

void ConditionalFetch::forget(const std::string &url)
{
    validators.erase(url);
}

MeteoAlarmSource::MeteoAlarmSource(SourceAccess access, std::vector<std::string> countries,
                                   std::chrono::seconds interval)
    : fetch(std::move(access))
    , countries(std::move(countries))
    , every(interval)
{}

std::vector<std::string> MeteoAlarmSource::allCountries()
{
    return {"austria",
            "belgium",
            "bosnia-herzegovina",
            "bulgaria",
            "croatia",
            "cyprus",
            "czechia",
            "denmark",
            "estonia",
            "finland",
            "france",
            "germany",
            "greece",
            "hungary",
            "iceland",
            "ireland",
            "israel",
            "italy",
            "latvia",
            "lithuania",
            "luxembourg",
            "malta",
            "moldova",
            "montenegro",
            "netherlands",
            "norway",
            "poland",
            "portugal",
            "republic-of-north-macedonia",
            "romania",
            "serbia",
            "slovakia",
            "slovenia",
            "spain",
            "sweden",
            "switzerland",
            "ukraine",
            "united-kingdom"};
}

bool MeteoAlarmSource::completeMessages(std::vector<Warning> &warnings, std::map<std::string, Warning> &kept,
                                        size_t &fetches)
{
    const auto &where = fetch.access();
    bool complete = true;
    for (auto &warning : warnings) {
        if (warning.capLink.empty())
            continue;
        const std::string link = warning.capLink;
        if (auto found = kept.find(link); found != kept.end()) {
            warning = found->second;
            continue;
        }
        // Only the feeds' own host is asked: an address elsewhere in a feed is not followed.
        if (link.rfind(where.baseUrl + "/", 0) != 0)
            continue;
        if (fetches >= messageFetchesPerPoll) {
            complete = false;
            continue;
        }
        ++fetches;
        HttpAnswer answer = httpGet(link, where.userAgent, where.timeout,
                                    {{}, {}, "application/cap+xml", WarningLimits::documentBytes});
        std::string error = answer.error;
        std::optional<Warning> whole;
        if (error.empty() && answer.status >= 200 && answer.status < 300)
            whole = parseCap(answer.body, error);
        else if (error.empty())
            error = "status " + std::to_string(answer.status);
        if (!whole) {
            // The summary shows meanwhile; the message is asked for again with the next poll.
            logFailure(name(), link, error);
            complete = false;
            continue;
        }
        whole->source = "meteoalarm";
        whole->capLink = link;
        warning = *whole;
        kept.emplace(link, std::move(*whole));
    }
    return complete;
}

void MeteoAlarmSource::poll(FeedSink &sink, AlertTime now)
{
    size_t fetches = 0;
    for (const auto &country : countries) {
        const std::string url = fetch.access().baseUrl + "/feeds/meteoalarm-legacy-atom-" + country;
        HttpAnswer answer;
        const auto outcome = fetch.get(url, "application/atom+xml", WarningLimits::documentBytes, answer);
        if (outcome == ConditionalFetch::Outcome::Unchanged)
            continue;
        if (outcome == ConditionalFetch::Outcome::Failed) {
            logFailure(name(), country, answer.error);
            continue;
        }
        std::string error;
        auto warnings = parseCapAtom(answer.body, error);
        if (!warnings) {
            fetch.forget(url);
            logFailure(name(), country, error);
            continue;
        }
        for (auto &warning : *warnings)
            warning.source = "meteoalarm";
        // Whole messages are kept while their feed lists them, and no longer.
        auto &known = messages[country];
        std::map<std::string, Warning> kept;
        for (const auto &warning : *warnings)
            if (auto found = known.find(warning.capLink); found != known.end())
                kept.insert(known.extract(found));
        known = std::move(kept);
        if (!completeMessages(*warnings, known, fetches))
            fetch.forget(url);
        sink.replaceFeed("meteoalarm/" + country, std::move(*warnings), now);
    }
}

NwsSource::NwsSource(SourceAccess access, std::chrono::seconds interval)
    : fetch(std::move(access))
    , every(interval)
{}

void NwsSource::poll(FeedSink &sink, AlertTime now)
{
    const std::string url = fetch.access().baseUrl + "/alerts/active";
    HttpAnswer answer;
    const auto outcome = fetch.get(url, "application/geo+json", WarningLimits::documentBytes, answer);
    if (outcome == ConditionalFetch::Outcome::Unchanged)
        return;
    if (outcome == ConditionalFetch::Outcome::Failed) {
        logFailure(name(), "alerts/active", answer.error);
        return;
    }
    std::string error;
    auto warnings = parseNwsAlerts(answer.body, error);
    if (!warnings) {
        fetch.forget(url);
        logFailure(name(), "alerts/active", error);
        return;
    }
    // Zones come only from the service itself: an address elsewhere in an answer is not followed.
    const std::string zonePrefix = fetch.access().baseUrl + "/zones/";
    size_t fetches = 0;
    bool unresolved = false;
    for (auto &warning : *warnings) {
        if (warning.zones.empty())
            continue;
        std::vector<GeoPolygon> polygons;
        for (const auto &zone : warning.zones) {
            if (zone.rfind(zonePrefix, 0) != 0)
                continue;
            auto found = zones.find(zone);
            if (found == zones.end()) {
                // A zone that failed is not asked for at every poll: its warning shows without an
                // area meanwhile.
                if (auto failed = failedZones.find(zone); failed != failedZones.end() && failed->second > now)
                    continue;
                if (fetches >= zoneFetchesPerPoll) {
                    unresolved = true;
                    continue;
                }
                ++fetches;
                HttpAnswer zoneAnswer =
                    httpGet(zone, fetch.access().userAgent, fetch.access().timeout,
                            {{}, {}, "application/geo+json", WarningLimits::documentBytes});
                std::string zoneError = zoneAnswer.error;
                std::optional<std::vector<GeoPolygon>> zonePolygons;
                if (zoneError.empty() && zoneAnswer.status >= 200 && zoneAnswer.status < 300)
                    zonePolygons = parseNwsZone(zoneAnswer.body, zoneError);
                else if (zoneError.empty())
                    zoneError = "status " + std::to_string(zoneAnswer.status);
                if (!zonePolygons) {
                    logFailure(name(), zone, zoneError);
                    std::erase_if(failedZones, [&](const auto &entry) { return entry.second <= now; });
                    if (failedZones.size() < zonesKept)
                        failedZones[zone] = now + zoneRetry;
                    unresolved = true;
                    continue;
                }
                if (zones.size() >= zonesKept)
                    zones.clear();
                found = zones.emplace(zone, std::move(*zonePolygons)).first;
            }
            for (const auto &polygon : found->second)
                if (polygons.size() < WarningLimits::polygons)
                    polygons.push_back(polygon);
        }
        if (!warning.areas.empty() && !polygons.empty()) {
            warning.areas.front().polygons = std::move(polygons);
            warning.zones.clear();
        }
    }
    // Zones still missing are asked for again with the next poll, which must then read the whole answer.
    if (unresolved)
        fetch.forget(url);
    sink.replaceFeed("nws", std::move(*warnings), now);
}

MetAlertsSource::MetAlertsSource(SourceAccess access, std::chrono::seconds interval, std::string language)
    : fetch(std::move(access))
    , every(std::max(interval, shortestInterval))
    , language(std::move(language))
{}

void MetAlertsSource::poll(FeedSink &sink, AlertTime now)
{
    const std::string url =
        fetch.access().baseUrl + "/weatherapi/metalerts/2.0/current.json?lang=" + language;
    HttpAnswer answer;
    const auto outcome = fetch.get(url, "application/geo+json", WarningLimits::documentBytes, answer);
    if (outcome == ConditionalFetch::Outcome::Unchanged)
        return;
    if (outcome == ConditionalFetch::Outcome::Failed) {
        logFailure(name(), "current", answer.error);
        return;
    }
    std::string error;
    auto warnings = parseMetAlerts(answer.body, language, error);
    if (!warnings) {
        fetch.forget(url);
        logFailure(name(), "current", error);
        return;
    }
    sink.replaceFeed("metalerts", std::move(*warnings), now);
}

AlertPollers::AlertPollers(FeedSink &sink, std::vector<std::unique_ptr<AlertSource>> sources)
    : sink(sink)
    , sources(std::move(sources))
{}

AlertPollers::~AlertPollers()
{
    for (auto &thread : threads)
        thread.request_stop();
    wake.notify_all();
    threads.clear(); // joins
}

void AlertPollers::start()
{
    for (size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([this, i](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollOnce(
                    i, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
                std::unique_lock lock(mutex);
                wake.wait_for(lock, stop, shared ? shared->turnInterval(*sources[i]) : sources[i]->interval(),
                              [] { return false; });
            }
        });
}

std::string AlertPollers::cadences() const
{
    std::string text;
    for (const auto &source : sources)
        text += (text.empty() ? "" : ", ") + std::string(source->name()) + " every " +
                std::to_string(source->interval().count()) + " s";
    return text;
}

void AlertPollers::pollOnce(size_t source, AlertTime now)
{
    try {
        if (shared)
            shared->turn(*sources.at(source), now);
        else
            sources.at(source)->poll(sink, now);
    } catch (const std::exception &error) {
        logFailure(sources.at(source)->name(), "poll", error.what());
    }
}

} // namespace nimbara::server

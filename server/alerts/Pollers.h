#pragma once

#include "alerts/AlertSet.h"
#include "alerts/SharedPolls.h"
#include "upstream/HttpGet.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace nimbara::server {

// How a source is reached: its base address, the User-Agent (the program and the operator's
// contact, which the sources' terms ask for) and the time-out of one request.
struct SourceAccess
{
    std::string baseUrl;
    std::string userAgent;
    std::chrono::milliseconds timeout{5000};
};

// GETs that remember each address's validators and ask again with them: an unchanged feed costs the
// source a 304 and the service no parsing.
class ConditionalFetch
{
public:
    enum class Outcome { Fresh, Unchanged, Failed };

    explicit ConditionalFetch(SourceAccess access);
    Outcome get(const std::string &url, const std::string &accept, size_t maxBytes, HttpAnswer &answer);
    // Asks for the whole answer next time, as when what it said could not all be used.
    void forget(const std::string &url);
    const SourceAccess &access() const { return where; }

private:
    struct Validators
    {
        std::string etag;
        std::string lastModified;
    };
    SourceAccess where;
    std::map<std::string, Validators> validators;
};

// One source of warnings, polled by a thread of its own on its own cadence.
class AlertSource
{
public:
    virtual ~AlertSource() = default;
    virtual std::string_view name() const = 0;
    virtual std::chrono::seconds interval() const = 0;
    // Polls every feed of the source once and hands each one read in full to the sink; a feed that
    // fails leaves a log line and nothing else.
    virtual void poll(FeedSink &sink, AlertTime now) = 0;
};

// MeteoAlarm: one Atom feed of CAP messages per country, "feeds/meteoalarm-legacy-atom-COUNTRY".
// An entry that carries only the message's summary links to the whole message (its areas' polygons,
// its other languages): that is fetched once, from the feeds' own host, and kept while the feed
// lists it, since a published message never changes.
class MeteoAlarmSource final : public AlertSource
{
public:
    MeteoAlarmSource(SourceAccess access, std::vector<std::string> countries, std::chrono::seconds interval);
    std::string_view name() const override { return "meteoalarm"; }
    std::chrono::seconds interval() const override { return every; }
    void poll(FeedSink &sink, AlertTime now) override;
    static std::vector<std::string> allCountries();

    static constexpr size_t messageFetchesPerPoll = 500;

private:
    // Puts the whole message in place of each summary; false when some are still missing.
    bool completeMessages(std::vector<Warning> &warnings, std::map<std::string, Warning> &kept,
                          size_t &fetches);

    ConditionalFetch fetch;
    std::vector<std::string> countries;
    std::chrono::seconds every;
    std::map<std::string, std::map<std::string, Warning>> messages; // by country, then by link
};

// The US National Weather Service: "alerts/active" in GeoJSON; a warning without geometry takes its
// zones' polygons, each zone fetched once from the same service and kept.
class NwsSource final : public AlertSource
{
public:
    NwsSource(SourceAccess access, std::chrono::seconds interval);
    std::string_view name() const override { return "nws"; }
    std::chrono::seconds interval() const override { return every; }
    void poll(FeedSink &sink, AlertTime now) override;

    static constexpr size_t zoneFetchesPerPoll = 100;
    static constexpr size_t zonesKept = 20000;
    static constexpr std::chrono::minutes zoneRetry{60};

private:
    ConditionalFetch fetch;
    std::chrono::seconds every;
    std::map<std::string, std::vector<GeoPolygon>> zones; // by address
    std::map<std::string, AlertTime> failedZones;         // not asked for again until then
};

// MET Norway's MetAlerts 2.0: the current warnings in GeoJSON. Its terms allow a poll every 10
// minutes at most, whatever the interval asked for.
class MetAlertsSource final : public AlertSource
{
public:
    MetAlertsSource(SourceAccess access, std::chrono::seconds interval, std::string language = "en");
    std::string_view name() const override { return "metalerts"; }
    std::chrono::seconds interval() const override { return every; }
    void poll(FeedSink &sink, AlertTime now) override;

    static constexpr std::chrono::seconds shortestInterval{600};

private:
    ConditionalFetch fetch;
    std::chrono::seconds every;
    std::string language;
};

// A thread per source, each polling on its source's cadence, so that a source that is down or slow
// holds up none of the others. Stops and joins when destroyed.
class AlertPollers
{
public:
    AlertPollers(FeedSink &sink, std::vector<std::unique_ptr<AlertSource>> sources);
    ~AlertPollers();
    AlertPollers(const AlertPollers &) = delete;
    AlertPollers &operator=(const AlertPollers &) = delete;

    // With a fleet's Redis: each source polled by one instance, the others reading what it got.
    // Before start().
    void shareThrough(SharedPolls &polls) { shared = &polls; }
    // Starts the threads; each polls at once (or reads the fleet's poll), then at its interval.
    void start();
    // One poll of one source, on the caller's thread: the seam for tests, which drive the clock.
    void pollOnce(size_t source, AlertTime now);
    size_t size() const { return sources.size(); }
    // Each source with the cadence it really polls at: "nws every 300 s, metalerts every 600 s".
    std::string cadences() const;

private:
    FeedSink &sink;
    SharedPolls *shared = nullptr;
    std::vector<std::unique_ptr<AlertSource>> sources;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::vector<std::jthread> threads; // last: joined before the rest goes away
};

} // namespace nimbara::server

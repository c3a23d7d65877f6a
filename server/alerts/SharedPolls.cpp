#include "alerts/SharedPolls.h"

#include "alerts/Pollers.h"
#include "core/ServiceLog.h"

#include <boost/geometry/algorithms/num_points.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

namespace nimbara::server {

namespace {

using Json = nlohmann::json;

std::string leaseToken()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
}

constexpr std::string_view releaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) else return 0 end";
constexpr std::string_view renewScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('pexpire', KEYS[1], ARGV[2]) "
    "else return 0 end";

std::string milliseconds(std::chrono::seconds time)
{
    return std::to_string(std::max<long long>(1, std::chrono::milliseconds(time).count()));
}

// What a published state holds is read as hostile as a source's answer: another writer of the same
// Redis may be anything.
Json pointsOf(const boost::geometry::model::ring<GeoPoint> &ring)
{
    Json points = Json::array();
    for (const auto &point : ring)
        points.push_back({point.x(), point.y()});
    return points;
}

Json jsonOf(const Warning &warning)
{
    auto time = [](const std::optional<AlertTime> &value) {
        return value ? Json(value->time_since_epoch().count()) : Json();
    };
    Json texts = Json::array();
    for (const auto &text : warning.texts)
        texts.push_back({text.language, text.event, text.headline, text.description, text.instruction,
                         text.web, text.senderName});
    Json areas = Json::array();
    for (const auto &area : warning.areas) {
        Json polygons = Json::array();
        for (const auto &polygon : area.polygons) {
            Json rings = Json::array({pointsOf(polygon.outer())});
            for (const auto &inner : polygon.inners())
                rings.push_back(pointsOf(inner));
            polygons.push_back(std::move(rings));
        }
        areas.push_back(
            {{"description", area.description}, {"polygons", polygons}, {"geocodes", area.geocodes}});
    }
    return {{"source", warning.source},
            {"identifier", warning.identifier},
            {"sender", warning.sender},
            {"sent", warning.sent.time_since_epoch().count()},
            {"type", static_cast<int>(warning.type)},
            {"references", warning.references},
            {"severity", static_cast<int>(warning.severity)},
            {"urgency", warning.urgency},
            {"certainty", warning.certainty},
            {"onset", time(warning.onset)},
            {"effective", time(warning.effective)},
            {"expires", time(warning.expires)},
            {"texts", texts},
            {"areas", areas},
            {"zones", warning.zones},
            {"capLink", warning.capLink}};
}

std::string textAt(const Json &object, const char *name, size_t max)
{
    auto found = object.find(name);
    return found != object.end() && found->is_string()
               ? boundedText(found->get_ref<const std::string &>(), max)
               : std::string();
}

std::string textOf(const Json &value, size_t max)
{
    return value.is_string() ? boundedText(value.get_ref<const std::string &>(), max) : std::string();
}

std::optional<AlertTime> timeAt(const Json &object, const char *name)
{
    auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return AlertTime(std::chrono::seconds(found->get<long long>()));
}

std::vector<std::string> textsAt(const Json &object, const char *name, size_t count)
{
    std::vector<std::string> texts;
    auto found = object.find(name);
    if (found == object.end() || !found->is_array())
        return texts;
    for (const auto &value : *found)
        if (value.is_string() && texts.size() < count)
            texts.push_back(textOf(value, WarningLimits::shortText));
    return texts;
}

std::vector<GeoPoint> ringAt(const Json &points)
{
    std::vector<GeoPoint> ring;
    if (!points.is_array() || points.size() > WarningLimits::pointsPerPolygon)
        return ring;
    for (const auto &point : points) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            return {};
        ring.emplace_back(point[0].get<double>(), point[1].get<double>());
    }
    return ring;
}

std::optional<Warning> warningOf(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    Warning warning;
    warning.source = textAt(json, "source", WarningLimits::shortText);
    warning.identifier = textAt(json, "identifier", WarningLimits::shortText);
    warning.sender = textAt(json, "sender", WarningLimits::shortText);
    const auto sent = timeAt(json, "sent");
    const auto type = json.value("type", -1);
    const auto severity = json.value("severity", -1);
    if (warning.identifier.empty() || !sent || type < 0 || type > static_cast<int>(MessageType::Cancel) ||
        severity < 0 || severity > static_cast<int>(Severity::Extreme))
        return std::nullopt;
    warning.sent = *sent;
    warning.type = static_cast<MessageType>(type);
    warning.severity = static_cast<Severity>(severity);
    warning.references = textsAt(json, "references", WarningLimits::references);
    warning.urgency = textAt(json, "urgency", WarningLimits::shortText);
    warning.certainty = textAt(json, "certainty", WarningLimits::shortText);
    warning.onset = timeAt(json, "onset");
    warning.effective = timeAt(json, "effective");
    warning.expires = timeAt(json, "expires");
    if (auto texts = json.find("texts"); texts != json.end() && texts->is_array())
        for (const auto &text : *texts) {
            if (!text.is_array() || text.size() != 7 || warning.texts.size() >= WarningLimits::texts)
                continue;
            warning.texts.push_back(
                {textOf(text[0], WarningLimits::shortText), textOf(text[1], WarningLimits::shortText),
                 textOf(text[2], WarningLimits::shortText), textOf(text[3], WarningLimits::longText),
                 textOf(text[4], WarningLimits::longText),
                 webLink(text[5].is_string() ? text[5].get_ref<const std::string &>() : ""),
                 textOf(text[6], WarningLimits::shortText)});
        }
    if (warning.texts.empty())
        return std::nullopt;
    size_t points = 0;
    if (auto areas = json.find("areas"); areas != json.end() && areas->is_array())
        for (const auto &area : *areas) {
            if (!area.is_object() || warning.areas.size() >= WarningLimits::areas)
                continue;
            WarningArea read;
            read.description = textAt(area, "description", WarningLimits::shortText);
            if (auto polygons = area.find("polygons"); polygons != area.end() && polygons->is_array())
                for (const auto &rings : *polygons) {
                    if (!rings.is_array() || rings.empty() || read.polygons.size() >= WarningLimits::polygons)
                        continue;
                    std::vector<std::vector<GeoPoint>> holes;
                    for (size_t i = 1; i < rings.size() && i <= WarningLimits::polygons; ++i)
                        holes.push_back(ringAt(rings[i]));
                    auto polygon = polygonOf(ringAt(rings[0]), std::move(holes));
                    if (!polygon ||
                        points + boost::geometry::num_points(*polygon) > WarningLimits::pointsPerMessage)
                        continue;
                    points += boost::geometry::num_points(*polygon);
                    read.polygons.push_back(std::move(*polygon));
                }
            if (auto geocodes = area.find("geocodes"); geocodes != area.end() && geocodes->is_array())
                for (const auto &pair : *geocodes)
                    if (pair.is_array() && pair.size() == 2 && read.geocodes.size() < WarningLimits::geocodes)
                        read.geocodes.emplace_back(textOf(pair[0], WarningLimits::shortText),
                                                   textOf(pair[1], WarningLimits::shortText));
            warning.areas.push_back(std::move(read));
        }
    warning.zones = textsAt(json, "zones", WarningLimits::zones);
    warning.capLink = webLink(textAt(json, "capLink", WarningLimits::shortText));
    return warning;
}

// The stamp names a published state: "POLLED CHUNKS BYTES NONCE", POLLED in seconds since the epoch.
struct Stamp
{
    long long polled = 0;
    size_t chunks = 0;
    size_t bytes = 0;
    std::string text;

    static std::optional<Stamp> parse(const std::string &text)
    {
        Stamp stamp;
        stamp.text = text;
        char nonce[33] = {};
        unsigned long long chunks = 0;
        unsigned long long bytes = 0;
        if (text.size() > 128 ||
            std::sscanf(text.c_str(), "%lld %llu %llu %32s", &stamp.polled, &chunks, &bytes, nonce) != 4)
            return std::nullopt;
        stamp.chunks = chunks;
        stamp.bytes = bytes;
        return stamp;
    }
};

} // namespace

// Hands each feed to this instance's set and keeps it for publishing; renews the lease as it goes,
// since a poll of many feeds may take long.
class SharedPolls::Recorder final : public FeedSink
{
public:
    // Without an interval, it keeps the feeds only: Redis is away.
    Recorder(SharedPolls &polls, std::string_view source, State &state, std::chrono::seconds interval = {})
        : polls(polls)
        , source(source)
        , state(state)
        , interval(interval)
    {}
    void replaceFeed(const std::string &feed, std::vector<Warning> messages, AlertTime now) override
    {
        state.feeds[feed] = messages;
        polls.local.replaceFeed(feed, std::move(messages), now);
        if (interval.count() == 0)
            return;
        try {
            polls.takeLease(source, state, interval);
        } catch (const RedisFailure &) {
            // Renewed with the publication, or taken over: the next turn tells.
        }
    }

private:
    SharedPolls &polls;
    std::string_view source;
    State &state;
    std::chrono::seconds interval;
};

SharedPolls::SharedPolls(RedisClient &redis, FeedSink &local, SharedPollOptions options)
    : redis(redis)
    , local(local)
    , options(std::move(options))
{}

SharedPolls::~SharedPolls()
{
    std::lock_guard lock(mutex);
    for (const auto &[source, state] : states)
        if (state.holding)
            releaseLease(source, state);
}

std::string SharedPolls::key(std::string_view kind, std::string_view source) const
{
    return options.keyPrefix + std::string(kind) + ":" + std::string(source);
}

SharedPolls::State &SharedPolls::stateOf(std::string_view source)
{
    std::lock_guard lock(mutex);
    auto found = states.find(source);
    if (found == states.end()) {
        found = states.emplace(std::string(source), State{}).first;
        found->second.token = leaseToken();
    }
    return found->second;
}

bool SharedPolls::holds(std::string_view source) const
{
    std::lock_guard lock(mutex);
    auto found = states.find(source);
    return found != states.end() && found->second.holding;
}

std::chrono::seconds SharedPolls::turnInterval(const AlertSource &source) const
{
    return std::max(std::chrono::seconds(1), std::min(source.interval(), options.readInterval));
}

bool SharedPolls::takeLease(std::string_view source, State &state, std::chrono::seconds interval)
{
    const auto time = milliseconds(interval + options.leaseGrace);
    // Renewed even when this instance thought it lost the lease: Redis may have been away for
    // less than the lease's time, and the lease is still its own.
    const auto renewed = redis.command({"EVAL", renewScript, "1", key("lease", source), state.token, time},
                                       redisAnswer::integer);
    if (renewed.integer == 1)
        return true;
    const auto taken =
        redis.command({"SET", key("lease", source), state.token, "NX", "PX", time}, redisAnswer::okOrNil);
    return !taken.isNil();
}

void SharedPolls::releaseLease(std::string_view source, const State &state)
{
    try {
        redis.command({"EVAL", releaseScript, "1", key("lease", source), state.token}, redisAnswer::integer);
    } catch (const RedisFailure &) {
        // It lapses by itself.
    }
}

void SharedPolls::turn(AlertSource &source, AlertTime now)
{
    State &state = stateOf(source.name());
    const auto due = [&] {
        return !state.lastPoll || now - *state.lastPoll >= source.interval();
    };
    if (redis.available()) {
        try {
            {
                std::lock_guard lock(mutex);
                if (alone)
                    logLine("official warnings: Redis is back, each source is polled once for the fleet");
                alone = false;
            }
            const bool wasHolding = state.holding;
            state.holding = takeLease(source.name(), state, source.interval());
            // Whoever polled last, this instance included, said when: a poll is due only after the
            // interval from then.
            if (!state.holding || !wasHolding)
                follow(source.name(), state, now);
            if (state.holding && due())
                pollAndPublish(source, state, now);
            return;
        } catch (const RedisFailure &) {
            state.holding = false;
        }
    }
    {
        std::lock_guard lock(mutex);
        if (!alone)
            logLine("official warnings: Redis unavailable, each source is polled by this instance until it "
                    "is back");
        alone = true;
    }
    state.holding = false;
    if (due()) {
        state.lastPoll = now;
        // Kept, so that this instance publishes every feed once Redis is back and the lease is its.
        Recorder recorder(*this, source.name(), state);
        source.poll(recorder, now);
    }
}

void SharedPolls::pollAndPublish(AlertSource &source, State &state, AlertTime now)
{
    state.lastPoll = now;
    Recorder recorder(*this, source.name(), state, source.interval());
    source.poll(recorder, now);
    publish(source.name(), state, now, source.interval());
}

void SharedPolls::publish(std::string_view source, State &state, AlertTime now, std::chrono::seconds interval)
{
    Json feeds = Json::object();
    for (const auto &[feed, messages] : state.feeds) {
        Json list = Json::array();
        for (const auto &message : messages)
            list.push_back(jsonOf(message));
        feeds[feed] = std::move(list);
    }
    const std::string text = feeds.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > options.stateBytes) {
        logLine("official warnings from " + std::string(source) + " not shared: " +
                std::to_string(text.size()) + " bytes, more than " + std::to_string(options.stateBytes));
        return;
    }
    // Chunks first, under a name of their own, then the stamp that names them: a reader never mixes
    // two polls. They outlive the lease, so that a reader always finds the chunks its stamp names.
    const auto keep = milliseconds(2 * (interval + options.leaseGrace));
    const std::string nonce = leaseToken();
    const size_t chunks = (text.size() + options.chunkBytes - 1) / options.chunkBytes;
    for (size_t i = 0; i < chunks; ++i)
        redis.command({"SET", key("state", source) + ":" + nonce + ":" + std::to_string(i),
                       std::string_view(text).substr(i * options.chunkBytes, options.chunkBytes), "PX", keep},
                      redisAnswer::ok);
    const std::string stamp = std::to_string(now.time_since_epoch().count()) + " " + std::to_string(chunks) +
                              " " + std::to_string(text.size()) + " " + nonce;
    redis.command({"SET", key("stamp", source), stamp, "PX", keep}, redisAnswer::ok);
    state.stamp = stamp;
    takeLease(source, state, interval);
}

void SharedPolls::follow(std::string_view source, State &state, AlertTime now)
{
    const auto answer = redis.command({"GET", key("stamp", source)}, redisAnswer::textOrNil);
    if (answer.isNil() || answer.text == state.stamp)
        return;
    const auto stamp = Stamp::parse(answer.text);
    if (!stamp || stamp->bytes > options.stateBytes ||
        stamp->chunks > options.stateBytes / options.chunkBytes + 1 ||
        stamp->chunks * options.chunkBytes < stamp->bytes) {
        logLine("official warnings from " + std::string(source) + ": the shared state's stamp is ignored");
        state.stamp = answer.text;
        return;
    }
    // A poll time still to come (a clock far off, or a hostile writer) would hold every poll back.
    const AlertTime polled{std::chrono::seconds(stamp->polled)};
    if ((!state.lastPoll || *state.lastPoll < polled) && polled <= now)
        state.lastPoll = polled;
    const std::string nonce = answer.text.substr(answer.text.rfind(' ') + 1);
    std::string text;
    for (size_t i = 0; i < stamp->chunks; ++i) {
        const auto chunk = redis.command(
            {"GET", key("state", source) + ":" + nonce + ":" + std::to_string(i)}, redisAnswer::textOrNil);
        if (chunk.isNil())
            return; // replaced meanwhile: the next turn reads the newer one
        text += chunk.text;
        if (text.size() > stamp->bytes)
            break;
    }
    state.stamp = answer.text;
    Json feeds;
    if (text.size() == stamp->bytes && shallowJson(text))
        feeds = Json::parse(text, nullptr, false);
    if (!feeds.is_object()) {
        logLine("official warnings from " + std::string(source) +
                ": the shared state is unreadable, ignored");
        return;
    }
    for (const auto &[feed, list] : feeds.items()) {
        if (!list.is_array() || feed.size() > WarningLimits::shortText)
            continue;
        std::vector<Warning> messages;
        for (const auto &message : list)
            if (messages.size() < WarningLimits::messages)
                if (auto warning = warningOf(message))
                    messages.push_back(std::move(*warning));
        state.feeds[feed] = messages;
        local.replaceFeed(feed, std::move(messages), now);
    }
}

} // namespace nimbara::server

#pragma once

#include "alerts/AlertSet.h"
#include "redis/RedisClient.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbara::server {

class AlertSource;

struct SharedPollOptions
{
    // The lease outlives the source's interval by this much: the holder renews it with every poll
    // and every feed it hands on, so a live holder keeps it; a dead one's lapses this long after
    // its next poll was due, and another instance takes over.
    std::chrono::seconds leaseGrace{60};
    // How often an instance that does not poll a source looks for what the poller published, and
    // whether the lease is free (at most the source's interval).
    std::chrono::seconds readInterval{60};
    // The most one source's published state may take in Redis; a poll that reads more is kept by
    // this instance alone, and a published state announcing more is not read.
    size_t stateBytes = size_t(16) << 20;
    // One Redis value at most (below the Redis client's reply limits).
    size_t chunkBytes = size_t(512) << 10;
    std::string keyPrefix = "nimbara:alerts:";
};

// One poll per source for a whole fleet. Per source, one instance holds a lease in Redis (SET NX
// PX), polls and publishes what the source's feeds hold now (in chunks, behind a stamp that names
// them); the others apply what was published to their own set whenever the stamp changes. The time
// of the last poll goes with the state, so that an instance taking the lease over does not poll
// before the source's interval has passed. While Redis is away, each instance polls every source
// itself, on the source's interval.
class SharedPolls
{
public:
    SharedPolls(RedisClient &redis, FeedSink &local, SharedPollOptions options = {});
    // Frees the leases held, so that another instance takes over at its next turn.
    ~SharedPolls();
    SharedPolls(const SharedPolls &) = delete;
    SharedPolls &operator=(const SharedPolls &) = delete;

    // One turn for a source: polls it when this instance holds or takes its lease and a poll is
    // due, else applies what its poller published. Called by one thread per source.
    void turn(AlertSource &source, AlertTime now);
    // How long a source's thread waits between turns.
    std::chrono::seconds turnInterval(const AlertSource &source) const;
    // Whether this instance holds the source's lease.
    bool holds(std::string_view source) const;

private:
    struct State
    {
        std::string token;                                 // this instance's lease token
        bool holding = false;                              // the lease, as of the last turn
        std::optional<AlertTime> lastPoll;                 // by anyone, as far as known here
        std::string stamp;                                 // of the state applied last
        std::map<std::string, std::vector<Warning>> feeds; // what the source's feeds hold now
    };
    class Recorder;

    std::string key(std::string_view kind, std::string_view source) const;
    bool takeLease(std::string_view source, State &state, std::chrono::seconds interval);
    void releaseLease(std::string_view source, const State &state);
    void pollAndPublish(AlertSource &source, State &state, AlertTime now);
    void publish(std::string_view source, State &state, AlertTime now, std::chrono::seconds interval);
    void follow(std::string_view source, State &state, AlertTime now);
    void pollAlone(AlertSource &source, State &state, AlertTime now);
    State &stateOf(std::string_view source);

    RedisClient &redis;
    FeedSink &local;
    SharedPollOptions options;
    mutable std::mutex mutex; // guards the map; each state is used by its source's thread alone
    std::map<std::string, State, std::less<>> states;
    bool alone = false; // Redis away, said once
};

} // namespace nimbara::server

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nimbara::server {

// What a limiter says to one event: admitted, or refused until a token is there again.
struct Admission
{
    bool admitted = true;
    std::chrono::milliseconds retryAfter{0}; // when refused: how long until the key has a token
};

// Admits or refuses one event for a key (a client address, a machine fingerprint). In process
// here; a limiter shared by the instances of a fleet can stand in behind the same interface.
class RateLimiter
{
public:
    virtual ~RateLimiter() = default;
    // Takes one token for the key, if there is one.
    virtual Admission take(std::string_view key) = 0;
    // Takes one token for the key and says whether there was one.
    bool tryTake(std::string_view key) { return take(key).admitted; }
};

// How many events a key may have: `count` per `period` on average, up to `burst` at once.
struct Rate
{
    double count = 10;
    std::chrono::seconds period{3600};
    double burst = 3;
};

// A token bucket per key, filled at the rate's pace up to its burst; buckets that have filled up
// again are forgotten now and then, so that many keys cannot grow the memory for long. The buckets
// take maxBytes at most: a client with many addresses (an IPv6 network) that fills them pushes out
// the buckets used longest ago, which then start full again.
class TokenBuckets final : public RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr size_t defaultMaxBytes = 16 * 1024 * 1024;

    explicit TokenBuckets(Rate rate, Now now = &Clock::now, size_t maxBytes = defaultMaxBytes);

    Admission take(std::string_view key) override;

    size_t keyCount() const;
    // What the buckets take, as counted against maxBytes.
    size_t byteCount() const;

private:
    struct Bucket
    {
        double tokens;
        Clock::time_point updated;
    };

    double perSecond() const;
    double refilled(const Bucket &bucket, Clock::time_point now) const;
    void forgetFullBuckets(Clock::time_point now);
    void forgetLeastRecent(size_t count);
    // A bucket's share of the memory: its key and the table's node around it.
    static size_t bytesOf(const std::string &key) { return key.size() + 96; }

    Rate rate;
    Now now;
    size_t maxBytes;
    size_t bytes = 0;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    size_t sweepAt = 4096;
};

} // namespace nimbara::server

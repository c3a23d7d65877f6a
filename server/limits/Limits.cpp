#include "limits/Limits.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nimbara::server {

TokenBuckets::TokenBuckets(Rate rate, Now now, size_t maxBytes)
    : rate(rate)
    , now(std::move(now))
    , maxBytes(maxBytes)
{}

double TokenBuckets::perSecond() const
{
    return rate.count / std::max(1.0, static_cast<double>(rate.period.count()));
}

double TokenBuckets::refilled(const Bucket &bucket, Clock::time_point current) const
{
    const double seconds = std::chrono::duration<double>(current - bucket.updated).count();
    return std::min(rate.burst, bucket.tokens + std::max(0.0, seconds) * perSecond());
}

Admission TokenBuckets::take(std::string_view key)
{
    const auto current = now();
    std::lock_guard lock(mutex);
    auto it = buckets.find(std::string(key));
    if (it == buckets.end()) {
        std::string owned(key);
        const bool overBytes = bytes + bytesOf(owned) > maxBytes;
        if (buckets.size() >= sweepAt || overBytes)
            forgetFullBuckets(current);
        // Room for a quarter more at once, so that the table is not searched again at every new key.
        if (overBytes && bytes + bytesOf(owned) > maxBytes * 3 / 4)
            forgetLeastRecent(std::max<size_t>(1, buckets.size() / 4));
        bytes += bytesOf(owned);
        it = buckets.emplace(std::move(owned), Bucket{rate.burst, current}).first;
    }
    Bucket &bucket = it->second;
    bucket.tokens = refilled(bucket, current);
    bucket.updated = current;
    if (bucket.tokens < 1) {
        const double seconds = (1 - bucket.tokens) / perSecond();
        return {false, std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)))};
    }
    bucket.tokens -= 1;
    return {};
}

void TokenBuckets::forgetFullBuckets(Clock::time_point current)
{
    // A full bucket is the same as none.
    std::erase_if(buckets, [&](const auto &item) {
        const bool full = refilled(item.second, current) >= rate.burst;
        if (full)
            bytes -= bytesOf(item.first);
        return full;
    });
    sweepAt = std::max<size_t>(4096, buckets.size() * 2);
}

void TokenBuckets::forgetLeastRecent(size_t count)
{
    std::vector<Clock::time_point> times;
    times.reserve(buckets.size());
    for (const auto &item : buckets)
        times.push_back(item.second.updated);
    count = std::min(count, times.size());
    if (count == 0)
        return;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(count - 1), times.end());
    const auto newestForgotten = times[count - 1];
    std::erase_if(buckets, [&](const auto &item) {
        const bool old = item.second.updated <= newestForgotten && count > 0;
        if (old) {
            bytes -= bytesOf(item.first);
            --count;
        }
        return old;
    });
}

size_t TokenBuckets::keyCount() const
{
    std::lock_guard lock(mutex);
    return buckets.size();
}

size_t TokenBuckets::byteCount() const
{
    std::lock_guard lock(mutex);
    return bytes;
}

} // namespace nimbara::server

#pragma once

#include "alerts/Warning.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nimbara::server {

// Where a poller hands what it read: polling stays apart from the set, so that a fleet can have
// one instance poll and the others take its feeds.
class FeedSink
{
public:
    virtual ~FeedSink() = default;
    // A feed answered in full: its messages are everything the feed has in force now.
    virtual void replaceFeed(const std::string &feed, std::vector<Warning> messages, AlertTime now) = 0;
};

// The warnings in force, from every feed, with an index over their areas for the point query.
// Updates replace what they reference, cancellations remove it, expired warnings go, and one
// message shows once however many feeds carry it. Feeds are replaced whole; a feed that could not
// be read is simply not replaced, so a failed poll loses nothing shown.
class AlertSet final : public FeedSink
{
public:
    AlertSet();
    ~AlertSet() override;

    void replaceFeed(const std::string &feed, std::vector<Warning> messages, AlertTime now) override;

    // The warnings in force at now whose areas hold the point (edges count as inside), the most
    // severe first.
    std::vector<std::shared_ptr<const Warning>> at(double latitude, double longitude, AlertTime now) const;

    // The warnings in force at now, every feed's.
    std::vector<std::shared_ptr<const Warning>> active(AlertTime now) const;
    // The bytes the loaded warnings and their index take, roughly.
    size_t memoryBytes() const;

private:
    struct Feed
    {
        std::map<std::string, std::shared_ptr<const Warning>> active; // by key
        std::map<std::string, AlertTime> superseded; // keys updated or cancelled, until when to remember
    };
    struct Snapshot;

    void rebuild(AlertTime now); // with mutex held

    mutable std::mutex mutex;
    std::map<std::string, Feed, std::less<>> feeds;
    std::shared_ptr<const Snapshot> snapshot;
};

} // namespace nimbara::server

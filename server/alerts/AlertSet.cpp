#include "alerts/AlertSet.h"

#include <boost/geometry/algorithms/covered_by.hpp>
#include <boost/geometry/algorithms/envelope.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace nimbara::server {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using GeoBox = bg::model::box<GeoPoint>;

struct AlertSet::Snapshot
{
    // One entry per polygon: its bounding box, then which warning and which polygon.
    struct Ref
    {
        std::uint32_t warning;
        const GeoPolygon *polygon;
    };
    using Entry = std::pair<GeoBox, Ref>;
    struct Indexable
    {
        using result_type = const GeoBox &;
        const GeoBox &operator()(const Entry &entry) const { return entry.first; }
    };
    struct Equal
    {
        bool operator()(const Entry &a, const Entry &b) const { return a.second.polygon == b.second.polygon; }
    };

    std::vector<std::shared_ptr<const Warning>> warnings;
    bgi::rtree<Entry, bgi::rstar<16>, Indexable, Equal> index;
    size_t bytes = 0;
};

namespace {

// How long a replaced or cancelled key is remembered when its replacement names no end: long
// enough that a feed which still lists the old message does not bring it back.
constexpr auto rememberedFor = std::chrono::days(7);
constexpr size_t rememberedKeys = 100000;

} // namespace

AlertSet::AlertSet()
    : snapshot(std::make_shared<Snapshot>())
{}

AlertSet::~AlertSet() = default;

void AlertSet::replaceFeed(const std::string &name, std::vector<Warning> messages, AlertTime now)
{
    // Oldest first, so that an update or cancellation always comes after what it replaces.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Warning &a, const Warning &b) { return a.sent < b.sent; });
    std::lock_guard lock(mutex);
    Feed &feed = feeds[name];
    std::erase_if(feed.superseded, [&](const auto &entry) { return entry.second <= now; });
    std::map<std::string, std::shared_ptr<const Warning>> active;
    for (auto &message : messages) {
        const auto key = message.key();
        const AlertTime until = message.expires.value_or(now + rememberedFor);
        for (const auto &reference : message.references) {
            active.erase(reference);
            if (feed.superseded.size() < rememberedKeys)
                feed.superseded[reference] = std::max(until, now + std::chrono::hours(1));
        }
        if (message.type == MessageType::Cancel) {
            active.erase(key);
            if (feed.superseded.size() < rememberedKeys)
                feed.superseded[key] = std::max(until, now + std::chrono::hours(1));
            continue;
        }
        if (message.expiredAt(now))
            continue;
        auto found = active.find(key);
        if (found == active.end() || found->second->sent <= message.sent)
            active[key] = std::make_shared<const Warning>(std::move(message));
    }
    feed.active = std::move(active);
    rebuild(now);
}

void AlertSet::rebuild(AlertTime now)
{
    // Keys replaced in any feed stay away from every feed: a message carried by two feeds shows
    // once, and its update from either replaces it.
    std::unordered_set<std::string> superseded;
    for (const auto &[name, feed] : feeds)
        for (const auto &[key, until] : feed.superseded)
            superseded.insert(key);
    auto next = std::make_shared<Snapshot>();
    std::unordered_set<std::string> shown;
    std::vector<Snapshot::Entry> entries;
    for (const auto &[name, feed] : feeds)
        for (const auto &[key, warning] : feed.active) {
            if (warning->expiredAt(now) || superseded.contains(key) || !shown.insert(key).second)
                continue;
            const auto index = static_cast<std::uint32_t>(next->warnings.size());
            next->warnings.push_back(warning);
            next->bytes += warning->memoryBytes();
            for (const auto &area : warning->areas)
                for (const auto &polygon : area.polygons)
                    entries.emplace_back(bg::return_envelope<GeoBox>(polygon),
                                         Snapshot::Ref{index, &polygon});
        }
    // Packed in one go: the fastest tree to query, and each rebuild is only once per poll.
    next->index = decltype(next->index)(entries.begin(), entries.end());
    next->bytes += entries.size() * (sizeof(Snapshot::Entry) + 16);
    snapshot = std::move(next);
}

std::vector<std::shared_ptr<const Warning>> AlertSet::at(double latitude, double longitude,
                                                         AlertTime now) const
{
    std::shared_ptr<const Snapshot> current;
    {
        std::lock_guard lock(mutex);
        current = snapshot;
    }
    std::vector<std::shared_ptr<const Warning>> found;
    const GeoPoint point(longitude, latitude);
    std::set<std::uint32_t> matched;
    for (auto it = current->index.qbegin(bgi::intersects(point)); it != current->index.qend(); ++it)
        if (!matched.contains(it->second.warning) && bg::covered_by(point, *it->second.polygon))
            matched.insert(it->second.warning);
    for (auto index : matched)
        if (!current->warnings[index]->expiredAt(now))
            found.push_back(current->warnings[index]);
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        if (a->severity != b->severity)
            return a->severity > b->severity;
        return a->onset.value_or(a->sent) < b->onset.value_or(b->sent);
    });
    return found;
}

std::vector<std::shared_ptr<const Warning>> AlertSet::active(AlertTime now) const
{
    std::shared_ptr<const Snapshot> current;
    {
        std::lock_guard lock(mutex);
        current = snapshot;
    }
    std::vector<std::shared_ptr<const Warning>> found;
    for (const auto &warning : current->warnings)
        if (!warning->expiredAt(now))
            found.push_back(warning);
    return found;
}

size_t AlertSet::memoryBytes() const
{
    std::lock_guard lock(mutex);
    return snapshot->bytes;
}

} // namespace nimbara::server

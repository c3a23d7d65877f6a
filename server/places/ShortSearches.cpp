#include "places/ShortSearches.h"

#include "core/RawParams.h"
#include "places/Geocoder.h"
#include "places/PlacesService.h"
#include "places/TextFold.h"

namespace nimbara::server {

ShortSearches::ShortSearches(size_t maxBytes)
    : maxBytes(maxBytes)
{}

std::optional<std::string> ShortSearches::keyOf(std::string_view query)
{
    const Params params = parsePairs(query, {"q", "v4"});
    // The checks of the search itself, so that a text it refuses is never answered from here.
    const auto text = percentDecoded(valueOf(params, "q"));
    if (!text || characterCount(*text) > PlacesService::maxQueryCharacters)
        return std::nullopt;
    auto key = foldForSearch(*text);
    if (!key || characterCount(*key) != PlacesService::minQueryCharacters)
        return std::nullopt;
    // The names come from the first catalog of these that has them: one answer per list.
    for (const auto &catalog : PlaceNames::catalogCandidates(valueOf(params, "v4")))
        *key += "\n" + catalog;
    return key;
}

std::optional<std::string> ShortSearches::find(const std::string &key)
{
    std::lock_guard lock(mutex);
    const auto found = byKey.find(key);
    if (found == byKey.end())
        return std::nullopt;
    entries.splice(entries.begin(), entries, found->second);
    return found->second->second;
}

void ShortSearches::keep(const std::string &key, std::string body)
{
    const size_t size = key.size() + body.size();
    std::lock_guard lock(mutex);
    if (size > maxBytes || byKey.contains(key))
        return;
    while (held + size > maxBytes)
        forgetOldest();
    entries.emplace_front(key, std::move(body));
    byKey.emplace(entries.front().first, entries.begin());
    held += size;
}

void ShortSearches::forgetOldest()
{
    const Entry &oldest = entries.back();
    held -= oldest.first.size() + oldest.second.size();
    byKey.erase(oldest.first);
    entries.pop_back();
}

size_t ShortSearches::bytes() const
{
    std::lock_guard lock(mutex);
    return held;
}

} // namespace nimbara::server

#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nimbara::server {

// The answers to the shortest searches, kept once made. A text of two letters ("ma") matches a vast
// part of the index and costs milliseconds to rank, yet there are few such texts in each language and
// the index never changes once built: each is ranked once, then answered from here. The answers held
// are bounded in bytes; the one used longest ago goes first.
class ShortSearches
{
public:
    explicit ShortSearches(size_t maxBytes = size_t(16) << 20);

    // What an answer is kept by: the search's folded text, when it is two characters, and the
    // catalogs its language is named from; nothing for any other search (or a malformed one).
    // query: the raw text after "?" of GET /api/0.5/places.
    static std::optional<std::string> keyOf(std::string_view query);

    std::optional<std::string> find(const std::string &key);
    void keep(const std::string &key, std::string body);

    size_t bytes() const;

private:
    using Entry = std::pair<std::string, std::string>; // key, body
    void forgetOldest();

    const size_t maxBytes;
    mutable std::mutex mutex;
    std::list<Entry> entries; // the one used last first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> byKey;
    size_t held = 0;
};

} // namespace nimbara::server

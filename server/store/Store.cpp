#include "store/Store.h"

#include "store/PostgresStore.h"
#include "store/ServiceStore.h"

#include <cctype>

namespace nimbara::server {

std::string Store::normalizedFingerprint(std::string_view text)
{
    if (text.size() != 32)
        return {};
    std::string digits;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digits;
}

bool isPostgresLocation(std::string_view location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string displayedLocation(std::string_view location)
{
    if (!isPostgresLocation(location))
        return std::string(location);
    std::string text(location);
    // postgresql://user:secret@host/… : the password sits between the user's ':' and the '@'.
    const auto authority = text.find("://") + 3;
    const auto authorityEnd = std::min(text.find_first_of("/?", authority), text.size());
    if (const auto at = text.rfind('@', authorityEnd); at != std::string::npos && at >= authority) {
        if (const auto colon = text.find(':', authority); colon < at)
            text.replace(colon + 1, at - colon - 1, "***");
    }
    // …?password=secret&…
    for (auto query = text.find('?'); query != std::string::npos;) {
        const auto key = query + 1;
        const auto next = text.find('&', key);
        if (text.compare(key, 9, "password=") == 0) {
            const auto valueEnd = next == std::string::npos ? text.size() : next;
            text.replace(key + 9, valueEnd - key - 9, "***");
            query = text.find('&', key);
        } else {
            query = next;
        }
    }
    return text;
}

std::unique_ptr<Store> openStore(const std::string &location)
{
    if (isPostgresLocation(location))
        return std::make_unique<PostgresStore>(location);
    return std::make_unique<ServiceStore>(location);
}

} // namespace nimbara::server

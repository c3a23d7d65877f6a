#pragma once

#include "core/Reply.h"
#include "http/Metrics.h"
#include "limits/Limits.h"
#include "places/ShortSearches.h"

#include <memory>
#include <optional>
#include <string_view>

namespace nimbara::server {

class PlacesService;

// What one client may ask of the place routes; a missing limiter sets no limit.
struct PlaceLimits
{
    std::unique_ptr<RateLimiter> searchesPerClient; // GET /api/0.5/places, by address
    std::unique_ptr<RateLimiter> locatesPerClient;  // GET /api/0.5/locate, by address
};

// Place requests refused by a limit, by limit; each refusal is also logged.
struct PlaceRefusals
{
    Counter searchesPerClient;
    Counter locatesPerClient;
};

// The place requests as clients reach them, so that no client slows another's: each address
// within its budgets (beyond them 429 with error 4 and Retry-After), and the two-letter searches,
// the costly ones, ranked once and then answered from the ones kept ready.
class FairPlaces
{
public:
    explicit FairPlaces(const PlacesService &service, PlaceLimits limits = {});

    // As PlacesService::places and PlacesService::locate, for the client at clientAddress.
    Reply places(std::string_view query, std::string_view clientAddress);
    Reply locate(std::string_view query, std::string_view clientAddress);

    const PlaceRefusals &refusals() const { return refused; }
    // Adds the refusals of the limits above to metrics.
    void addMetrics(Metrics &metrics) const;

private:
    std::optional<Reply> refusal(RateLimiter *limiter, Counter &refusals, std::string_view what,
                                 std::string_view clientAddress);

    const PlacesService &service;
    PlaceLimits limits;
    PlaceRefusals refused;
    ShortSearches ready;
};

} // namespace nimbara::server

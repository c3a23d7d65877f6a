#include "places/FairPlaces.h"

#include "core/Envelope.h"
#include "core/ServiceLog.h"
#include "http/AccessLog.h"
#include "http/TrustedProxies.h"
#include "places/PlacesService.h"

namespace nimbara::server {

FairPlaces::FairPlaces(const PlacesService &service, PlaceLimits limits)
    : service(service)
    , limits(std::move(limits))
{}

std::optional<Reply> FairPlaces::refusal(RateLimiter *limiter, Counter &refusals, std::string_view what,
                                         std::string_view clientAddress)
{
    if (!limiter)
        return std::nullopt;
    const Admission admission = limiter->take(clientKey(clientAddress));
    if (admission.admitted)
        return std::nullopt;
    refusals.add();
    // Whole seconds, rounded up: a client that waits as told finds a token.
    const auto seconds = std::max<long long>(1, (admission.retryAfter.count() + 999) / 1000);
    logLine("limit: " + std::string(what) + " from " + escapeForLog(clientAddress) +
            " refused: too many from this address; retry after " + std::to_string(seconds) + " s");
    Reply reply = errorReply(429, GateError::overLimit);
    reply.headers.emplace_back("Retry-After", std::to_string(seconds));
    return reply;
}

Reply FairPlaces::places(std::string_view query, std::string_view clientAddress)
{
    if (auto refusing =
            refusal(limits.searchesPerClient.get(), refused.searchesPerClient, "place search", clientAddress))
        return *refusing;
    const auto key = ShortSearches::keyOf(query);
    if (!key)
        return service.places(query);
    if (auto body = ready.find(*key))
        return {200, std::move(*body)};
    // Only the full index's answers are kept: they never change.
    const bool lasting = service.hasIndex();
    Reply reply = service.places(query);
    if (lasting && reply.status == 200)
        ready.keep(*key, reply.body);
    return reply;
}

Reply FairPlaces::locate(std::string_view query, std::string_view clientAddress)
{
    if (auto refusing =
            refusal(limits.locatesPerClient.get(), refused.locatesPerClient, "locate", clientAddress))
        return *refusing;
    return service.locate(query, clientAddress);
}

void FairPlaces::addMetrics(Metrics &metrics) const
{
    addLimitRefusals(metrics, "places_per_client", refused.searchesPerClient);
    addLimitRefusals(metrics, "locate_per_client", refused.locatesPerClient);
}

} // namespace nimbara::server

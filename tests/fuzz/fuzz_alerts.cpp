// What a warnings source answers, read by every reader: CAP, its Atom feeds, the US service's
// alerts and zones, MetAlerts. Whatever reads must also go into the set and answer a point query.
#include "alerts/AlertSet.h"
#include "alerts/Warning.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace nimbara::server;

const AlertTime now = *parseAlertTime("2024-05-01T12:00:00Z");

void exercise(std::vector<Warning> warnings)
{
    for (const auto &warning : warnings) {
        (void)warning.textFor("de");
        (void)warning.memoryBytes();
    }
    AlertSet set;
    set.replaceFeed("fuzz", std::move(warnings), now);
    for (const auto &[latitude, longitude] :
         {std::pair{48.2, 16.37}, {10.5, 10.5}, {0.0, 0.0}, {90.0, 180.0}})
        (void)set.at(latitude, longitude, now);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    std::string error;
    if (auto warning = parseCap(body, error))
        exercise({std::move(*warning)});
    if (auto warnings = parseCapAtom(body, error))
        exercise(std::move(*warnings));
    if (auto warnings = parseNwsAlerts(body, error))
        exercise(std::move(*warnings));
    if (auto warnings = parseMetAlerts(body, "en", error))
        exercise(std::move(*warnings));
    (void)parseNwsZone(body, error);
    return 0;
}

// The warnings' point query in the process: 5,000 warnings in force, each with one area of 64
// corners (the size of a county's outline) spread over Europe and the US, then queries at random
// places, two of three inside some area. Prints the load time, the memory the warnings take (the
// set's own count and the process's resident growth), point queries per second and the time of
// one, and answers per second of /api/0.5/alerts without HTTP.
// Usage: bench_alerts [AREAS [QUERIES]]

#include "alerts/AlertAnswer.h"
#include "alerts/AlertSet.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>

#include <unistd.h>

using namespace nimbara::server;
using SteadyClock = std::chrono::steady_clock;

namespace {

size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct Place
{
    double latitude;
    double longitude;
};

// A place in one of the two regions the sources cover most.
Place randomPlace(std::mt19937 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    if (unit(random) < 0.6)
        return {36 + unit(random) * 34, -10 + unit(random) * 40};
    return {25 + unit(random) * 24, -124 + unit(random) * 57};
}

Warning warningAround(const Place &centre, int index, std::mt19937 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    Warning warning;
    warning.source = index % 2 ? "meteoalarm" : "nws";
    warning.identifier = "bench-" + std::to_string(index);
    warning.sender = "bench@example.org";
    warning.sent = *parseAlertTime("2024-05-01T10:00:00Z");
    warning.severity = static_cast<Severity>(1 + index % 4);
    warning.expires = *parseAlertTime("2200-01-01T00:00:00Z");
    warning.texts.push_back({"en-GB", "Wind", "Yellow wind warning for area " + std::to_string(index),
                             std::string(400, 'd'), std::string(200, 'i'), "https://example.org/w", "Bench"});
    warning.texts.push_back({"de-DE", "Wind", "Gelbe Windwarnung für Gebiet " + std::to_string(index),
                             std::string(400, 'd'), std::string(200, 'i'), "https://example.org/w", "Bench"});
    // About 40 km across, ragged.
    std::vector<GeoPoint> ring;
    const double radius = 0.2 + unit(random) * 0.2;
    for (int corner = 0; corner < 64; ++corner) {
        const double angle = 2 * std::numbers::pi * corner / 64;
        const double r = radius * (0.8 + 0.4 * unit(random));
        ring.emplace_back(centre.longitude +
                              r * std::cos(angle) / std::cos(centre.latitude * std::numbers::pi / 180),
                          centre.latitude + r * std::sin(angle));
    }
    WarningArea area;
    area.description = "Area " + std::to_string(index);
    area.polygons.push_back(*polygonOf(std::move(ring)));
    warning.areas.push_back(std::move(area));
    return warning;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t areas = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
    const size_t queries = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
    std::mt19937 random(33);
    const AlertTime now = *parseAlertTime("2024-05-01T12:00:00Z");

    const size_t before = residentBytes();
    std::vector<Place> centres;
    std::vector<Warning> warnings;
    for (size_t i = 0; i < areas; ++i) {
        centres.push_back(randomPlace(random));
        warnings.push_back(warningAround(centres.back(), static_cast<int>(i), random));
    }
    AlertSet set;
    auto started = SteadyClock::now();
    set.replaceFeed("bench", std::move(warnings), now);
    const double loadMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
    const size_t grown = residentBytes() - before;

    // Two of three queries at an area's centre, the others anywhere.
    std::vector<Place> asked;
    for (size_t i = 0; i < 4096; ++i)
        asked.push_back(i % 3 ? centres[random() % centres.size()] : randomPlace(random));
    size_t hits = 0;
    started = SteadyClock::now();
    for (size_t i = 0; i < queries; ++i) {
        const auto &place = asked[i % asked.size()];
        hits += set.at(place.latitude, place.longitude, now).size();
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();

    const size_t answers = queries / 10;
    size_t bytes = 0;
    started = SteadyClock::now();
    for (size_t i = 0; i < answers; ++i) {
        const auto &place = asked[i % asked.size()];
        const auto reply = alertsAnswer(
            set, "v1=" + std::to_string(place.latitude) + "&v2=" + std::to_string(place.longitude) + "&v4=de",
            now);
        bytes += reply.body.size();
    }
    const double answerSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();

    std::printf("warnings loaded:        %zu areas of 64 corners in %.1f ms\n", areas, loadMs);
    std::printf("memory of the warnings: %.1f MiB counted, %.1f MiB resident growth\n",
                set.memoryBytes() / 1048576.0, grown / 1048576.0);
    std::printf("point queries:          %.0f /s, %.2f us each (%.2f warnings found per query)\n",
                queries / seconds, seconds / queries * 1e6, double(hits) / queries);
    std::printf("alerts answers:         %.0f /s without HTTP (%.0f bytes on average)\n",
                answers / answerSeconds, double(bytes) / answers);
    return 0;
}

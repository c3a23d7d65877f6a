#pragma once

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbara::server {

using AlertTime = std::chrono::sys_seconds;

// A position as x = longitude, y = latitude, in degrees. The areas are small enough beside the
// earth that a plane over the degrees answers "is this place inside" as the sources mean it.
using GeoPoint = boost::geometry::model::d2::point_xy<double>;
// Closed, clockwise, with holes where the source has them.
using GeoPolygon = boost::geometry::model::polygon<GeoPoint>;

enum class MessageType { Alert, Update, Cancel };
// In the order of their weight, so that the highest compares greatest.
enum class Severity { Unknown, Minor, Moderate, Severe, Extreme };

std::string_view messageTypeName(MessageType type);
std::string_view severityName(Severity severity);
Severity severityOf(std::string_view name);

// What a warning says in one language.
struct WarningText
{
    std::string language; // as the source names it: "de-DE", "en", "no"
    std::string event;
    std::string headline;
    std::string description;
    std::string instruction;
    std::string web;        // a link to the warning at its source: http or https only
    std::string senderName; // the issuing service, as it names itself
};

// One area of a warning: polygons (a multipolygon is several), and the geocodes naming it.
struct WarningArea
{
    std::string description;
    std::vector<GeoPolygon> polygons;
    std::vector<std::pair<std::string, std::string>> geocodes; // valueName, value
};

// One message of a source, read from CAP 1.2 or one of its GeoJSON forms.
struct Warning
{
    std::string source; // the feed's source: "meteoalarm", "nws", "metalerts"
    std::string identifier;
    std::string sender;
    AlertTime sent{};
    MessageType type = MessageType::Alert;
    std::vector<std::string> references; // keys (see key()) of the messages this one updates or cancels
    Severity severity = Severity::Unknown;
    std::string urgency;
    std::string certainty;
    std::optional<AlertTime> onset{};
    std::optional<AlertTime> effective{};
    std::optional<AlertTime> expires{};
    std::vector<WarningText> texts; // at least one
    std::vector<WarningArea> areas;
    std::vector<std::string> zones; // areas still to be fetched (the US service's zones)
    std::string capLink{};          // the whole message, where a feed's entry carries only its summary

    // Names one message across sources and feeds: its sender and identifier, as CAP references do.
    std::string key() const { return sender + "," + identifier; }
    // The text in the language asked for where the source has it (its primary subtag is enough),
    // else English, else the source's first.
    const WarningText &textFor(std::string_view language) const;
    bool expiredAt(AlertTime now) const { return expires && *expires <= now; }
    size_t points() const;
    // The bytes it holds, roughly: for the memory the loaded warnings take.
    size_t memoryBytes() const;
};

// What the readers accept at most, so that no answer can make the service spend without bound.
struct WarningLimits
{
    static constexpr size_t documentBytes = 16 << 20;
    static constexpr size_t depth = 32; // XML elements or JSON values nested
    static constexpr size_t messages = 5000;
    static constexpr size_t texts = 12;
    static constexpr size_t areas = 200;
    static constexpr size_t polygons = 200; // in one area
    static constexpr size_t pointsPerPolygon = 20000;
    static constexpr size_t pointsPerMessage = 200000;
    static constexpr size_t geocodes = 500; // in one area
    static constexpr size_t references = 100;
    static constexpr size_t zones = 100;
    static constexpr size_t shortText = 512;  // identifiers, names, headlines, links
    static constexpr size_t longText = 16384; // descriptions and instructions
};

// Text from a source, cut to at most max bytes at a character's boundary.
std::string boundedText(std::string_view text, size_t max);
// A link from a source, when it is http or https and short enough; else empty.
std::string webLink(std::string_view link);
// An ISO 8601 time with its offset ("2024-05-01T12:00:00+02:00", "…Z", fractions allowed).
std::optional<AlertTime> parseAlertTime(std::string_view text);
// A polygon from its points, when they are enough, finite and on the earth; closed and turned
// the way the geometry expects.
std::optional<GeoPolygon> polygonOf(std::vector<GeoPoint> outer,
                                    std::vector<std::vector<GeoPoint>> holes = {});

// Whether JSON's arrays and objects nest no deeper than WarningLimits::depth, read from the bytes
// before parsing (the parser recurses).
bool shallowJson(std::string_view text);

// The readers. Each answers nothing, with the reason in error, for a document it cannot read as a
// whole; a message that is malformed on its own is left out and the rest are kept.
std::optional<Warning> parseCap(std::string_view xml, std::string &error);
std::optional<std::vector<Warning>> parseCapAtom(std::string_view xml, std::string &error);
// The US service's alerts: a FeatureCollection of CAP properties. Features without geometry keep
// their zones' addresses in Warning::zones.
std::optional<std::vector<Warning>> parseNwsAlerts(std::string_view json, std::string &error);
// One zone of the US service: a Feature with a polygon or multipolygon.
std::optional<std::vector<GeoPolygon>> parseNwsZone(std::string_view json, std::string &error);
// MET Norway's MetAlerts in GeoJSON, in the language asked for in the request.
std::optional<std::vector<Warning>> parseMetAlerts(std::string_view json, std::string_view language,
                                                   std::string &error);

} // namespace nimbara::server

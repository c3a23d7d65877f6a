#include "alerts/Warning.h"

#include "core/Utf8.h"

#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/equals.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nimbara::server {

std::string_view messageTypeName(MessageType type)
{
    switch (type) {
    case MessageType::Alert:
        return "Alert";
    case MessageType::Update:
        return "Update";
    case MessageType::Cancel:
        return "Cancel";
    }
    return "Alert";
}

std::string_view severityName(Severity severity)
{
    switch (severity) {
    case Severity::Minor:
        return "Minor";
    case Severity::Moderate:
        return "Moderate";
    case Severity::Severe:
        return "Severe";
    case Severity::Extreme:
        return "Extreme";
    case Severity::Unknown:
        break;
    }
    return "Unknown";
}

Severity severityOf(std::string_view name)
{
    for (auto severity : {Severity::Minor, Severity::Moderate, Severity::Severe, Severity::Extreme})
        if (name == severityName(severity))
            return severity;
    return Severity::Unknown;
}

namespace {

bool sameLanguage(std::string_view a, std::string_view b)
{
    auto primary = [](std::string_view tag) {
        return tag.substr(0, tag.find_first_of("-_"));
    };
    a = primary(a);
    b = primary(b);
    return !a.empty() && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

const WarningText &Warning::textFor(std::string_view language) const
{
    for (std::string_view wanted : {language, std::string_view("en")})
        for (const auto &text : texts)
            if (sameLanguage(text.language, wanted))
                return text;
    return texts.front();
}

size_t Warning::points() const
{
    size_t count = 0;
    for (const auto &area : areas)
        for (const auto &polygon : area.polygons) {
            count += polygon.outer().size();
            for (const auto &hole : polygon.inners())
                count += hole.size();
        }
    return count;
}

size_t Warning::memoryBytes() const
{
    size_t bytes = sizeof(Warning) + identifier.capacity() + sender.capacity() + urgency.capacity() +
                   certainty.capacity() + capLink.capacity();
    for (const auto &reference : references)
        bytes += sizeof reference + reference.capacity();
    for (const auto &text : texts)
        bytes += sizeof text + text.language.capacity() + text.event.capacity() + text.headline.capacity() +
                 text.description.capacity() + text.instruction.capacity() + text.web.capacity() +
                 text.senderName.capacity();
    for (const auto &area : areas) {
        bytes += sizeof area + area.description.capacity();
        for (const auto &polygon : area.polygons) {
            bytes += sizeof polygon + polygon.outer().capacity() * sizeof(GeoPoint);
            for (const auto &hole : polygon.inners())
                bytes += sizeof hole + hole.capacity() * sizeof(GeoPoint);
        }
        for (const auto &geocode : area.geocodes)
            bytes += sizeof geocode + geocode.first.capacity() + geocode.second.capacity();
    }
    return bytes;
}

std::string boundedText(std::string_view text, size_t max)
{
    if (text.size() <= max)
        return std::string(text);
    size_t end = 0;
    while (end < text.size()) {
        auto character = utf8CharAt(text.substr(end));
        const size_t length = character ? character->length : 1;
        if (end + length > max)
            break;
        end += length;
    }
    return std::string(text.substr(0, end));
}

std::string webLink(std::string_view link)
{
    const bool web = link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0;
    const bool plain = std::all_of(link.begin(), link.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    return web && plain && link.size() <= WarningLimits::shortText ? std::string(link) : std::string();
}

namespace {

bool digits(std::string_view text, size_t at, size_t count, int &value)
{
    if (at + count > text.size())
        return false;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
    return error == std::errc() && end == text.data() + at + count;
}

} // namespace

std::optional<AlertTime> parseAlertTime(std::string_view text)
{
    // YYYY-MM-DDThh:mm:ss then optional fraction, then Z or ±hh:mm
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 20 || text.size() > 40 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) ||
        !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
        !digits(text, 17, 2, second))
        return std::nullopt;
    size_t at = 19;
    if (text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
    }
    int offsetMinutes = 0;
    if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        int offsetHours = 0, offsetMins = 0;
        if (!digits(text, at + 1, 2, offsetHours) || !digits(text, at + 4, 2, offsetMins) ||
            offsetHours > 14 || offsetMins > 59)
            return std::nullopt;
        offsetMinutes = (offsetHours * 60 + offsetMins) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || year < 1970 || year > 2200 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return AlertTime(std::chrono::sys_days(date)) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) - std::chrono::minutes(offsetMinutes);
}

namespace {

bool onEarth(const GeoPoint &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y()) && std::abs(point.x()) <= 180 &&
           std::abs(point.y()) <= 90;
}

// At least three distinct corners, each on the earth, closed.
bool ringOf(std::vector<GeoPoint> &points)
{
    if (points.size() > WarningLimits::pointsPerPolygon ||
        !std::all_of(points.begin(), points.end(), onEarth))
        return false;
    if (!points.empty() && !boost::geometry::equals(points.front(), points.back()))
        points.push_back(points.front());
    return points.size() >= 4;
}

} // namespace

std::optional<GeoPolygon> polygonOf(std::vector<GeoPoint> outer, std::vector<std::vector<GeoPoint>> holes)
{
    if (!ringOf(outer))
        return std::nullopt;
    GeoPolygon polygon;
    polygon.outer().assign(outer.begin(), outer.end());
    for (auto &hole : holes)
        if (ringOf(hole))
            polygon.inners().emplace_back(hole.begin(), hole.end());
    boost::geometry::correct(polygon);
    return polygon;
}

} // namespace nimbara::server

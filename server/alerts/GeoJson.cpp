// The GeoJSON forms of CAP: the US National Weather Service's alerts and zones, MET Norway's
// MetAlerts.
#include "alerts/Warning.h"

#include <nlohmann/json.hpp>

namespace nimbara::server {

namespace {

using Json = nlohmann::json;

} // namespace

bool shallowJson(std::string_view text)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > WarningLimits::depth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

namespace {

std::optional<Json> parseJson(std::string_view text, std::string &error)
{
    if (text.size() > WarningLimits::documentBytes) {
        error = "document larger than its limit";
        return std::nullopt;
    }
    if (!shallowJson(text)) {
        error = "JSON nested too deep";
        return std::nullopt;
    }
    auto json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "answer is not a JSON object";
        return std::nullopt;
    }
    return json;
}

std::string_view stringAt(const Json &object, const char *name)
{
    if (!object.is_object())
        return {};
    auto found = object.find(name);
    return found != object.end() && found->is_string()
               ? std::string_view(found->get_ref<const std::string &>())
               : std::string_view();
}

std::string shortAt(const Json &object, const char *name)
{
    return boundedText(stringAt(object, name), WarningLimits::shortText);
}

std::string longAt(const Json &object, const char *name)
{
    return boundedText(stringAt(object, name), WarningLimits::longText);
}

const Json *arrayAt(const Json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

std::optional<std::vector<GeoPoint>> ringOf(const Json &ring, size_t &budget)
{
    if (!ring.is_array() || ring.size() > WarningLimits::pointsPerPolygon || ring.size() > budget)
        return std::nullopt;
    std::vector<GeoPoint> points;
    points.reserve(ring.size());
    for (const auto &position : ring) {
        if (!position.is_array() || position.size() < 2 || !position[0].is_number() ||
            !position[1].is_number())
            return std::nullopt;
        points.emplace_back(position[0].get<double>(), position[1].get<double>());
    }
    budget -= ring.size();
    return points;
}

// GeoJSON's polygon: the outer ring, then its holes.
std::optional<GeoPolygon> polygonAt(const Json &rings, size_t &budget)
{
    if (!rings.is_array() || rings.empty())
        return std::nullopt;
    auto outer = ringOf(rings[0], budget);
    if (!outer)
        return std::nullopt;
    std::vector<std::vector<GeoPoint>> holes;
    for (size_t i = 1; i < rings.size() && i <= WarningLimits::polygons; ++i)
        if (auto hole = ringOf(rings[i], budget))
            holes.push_back(std::move(*hole));
    return polygonOf(std::move(*outer), std::move(holes));
}

// A Polygon or MultiPolygon geometry; nothing for null or any other type.
std::vector<GeoPolygon> polygonsOf(const Json &geometry, size_t &budget)
{
    std::vector<GeoPolygon> polygons;
    if (!geometry.is_object())
        return polygons;
    const auto type = stringAt(geometry, "type");
    const Json *coordinates = arrayAt(geometry, "coordinates");
    if (!coordinates)
        return polygons;
    if (type == "Polygon") {
        if (auto polygon = polygonAt(*coordinates, budget))
            polygons.push_back(std::move(*polygon));
    } else if (type == "MultiPolygon") {
        for (const auto &rings : *coordinates) {
            if (polygons.size() >= WarningLimits::polygons)
                break;
            if (auto polygon = polygonAt(rings, budget))
                polygons.push_back(std::move(*polygon));
        }
    }
    return polygons;
}

std::optional<MessageType> messageTypeOf(std::string_view name)
{
    for (auto type : {MessageType::Alert, MessageType::Update, MessageType::Cancel})
        if (name == messageTypeName(type))
            return type;
    return std::nullopt;
}

const Json *featuresOf(const Json &collection, std::string &error)
{
    const Json *features = arrayAt(collection, "features");
    if (!features)
        error = "answer without features";
    else if (features->size() > WarningLimits::messages)
        error = "answer with more features than its limit";
    else
        return features;
    return nullptr;
}

std::optional<Warning> nwsWarningOf(const Json &feature)
{
    if (!feature.is_object())
        return std::nullopt;
    auto found = feature.find("properties");
    if (found == feature.end() || !found->is_object())
        return std::nullopt;
    const Json &properties = *found;
    Warning warning;
    warning.source = "nws";
    warning.identifier = shortAt(properties, "id");
    warning.sender = shortAt(properties, "sender");
    auto sent = parseAlertTime(stringAt(properties, "sent"));
    auto type = messageTypeOf(stringAt(properties, "messageType"));
    const auto status = stringAt(properties, "status");
    if (warning.identifier.empty() || !sent || !type || (!status.empty() && status != "Actual"))
        return std::nullopt;
    warning.sent = *sent;
    warning.type = *type;
    if (const Json *references = arrayAt(properties, "references"))
        for (const auto &reference : *references) {
            if (warning.references.size() >= WarningLimits::references)
                break;
            const auto identifier = shortAt(reference, "identifier");
            if (!identifier.empty())
                warning.references.push_back(shortAt(reference, "sender") + "," + identifier);
        }
    warning.severity = severityOf(stringAt(properties, "severity"));
    warning.urgency = shortAt(properties, "urgency");
    warning.certainty = shortAt(properties, "certainty");
    warning.onset = parseAlertTime(stringAt(properties, "onset"));
    warning.effective = parseAlertTime(stringAt(properties, "effective"));
    warning.expires = parseAlertTime(stringAt(properties, "expires"));
    WarningText text;
    text.language = "en-US";
    text.event = shortAt(properties, "event");
    text.headline = shortAt(properties, "headline");
    text.description = longAt(properties, "description");
    text.instruction = longAt(properties, "instruction");
    text.web = webLink(stringAt(feature, "id"));
    text.senderName = shortAt(properties, "senderName");
    warning.texts.push_back(std::move(text));

    WarningArea area;
    area.description = shortAt(properties, "areaDesc");
    size_t budget = WarningLimits::pointsPerMessage;
    if (auto geometry = feature.find("geometry"); geometry != feature.end())
        area.polygons = polygonsOf(*geometry, budget);
    if (auto geocode = properties.find("geocode"); geocode != properties.end() && geocode->is_object())
        for (const auto &[name, values] : geocode->items())
            if (values.is_array())
                for (const auto &value : values)
                    if (value.is_string() && area.geocodes.size() < WarningLimits::geocodes)
                        area.geocodes.emplace_back(
                            boundedText(name, WarningLimits::shortText),
                            boundedText(value.get_ref<const std::string &>(), WarningLimits::shortText));
    if (area.polygons.empty())
        if (const Json *zones = arrayAt(properties, "affectedZones"))
            for (const auto &zone : *zones)
                if (zone.is_string() && warning.zones.size() < WarningLimits::zones)
                    if (auto link = webLink(zone.get_ref<const std::string &>()); !link.empty())
                        warning.zones.push_back(std::move(link));
    warning.areas.push_back(std::move(area));
    return warning;
}

std::optional<Warning> metAlertOf(const Json &feature, std::string_view language)
{
    if (!feature.is_object())
        return std::nullopt;
    auto found = feature.find("properties");
    if (found == feature.end() || !found->is_object())
        return std::nullopt;
    const Json &properties = *found;
    Warning warning;
    warning.source = "metalerts";
    warning.identifier = shortAt(properties, "id");
    // The GeoJSON form names no sender; MetAlerts 2.0's CAP messages give this one, so that a
    // message met here and in another feed is the same.
    warning.sender = "meteorologi@met.no";
    // A listed message is current: its interval says when it holds.
    std::optional<AlertTime> from, until;
    if (auto when = feature.find("when"); when != feature.end())
        if (const Json *interval = arrayAt(*when, "interval");
            interval && interval->size() == 2 && (*interval)[0].is_string() && (*interval)[1].is_string()) {
            from = parseAlertTime((*interval)[0].get_ref<const std::string &>());
            until = parseAlertTime((*interval)[1].get_ref<const std::string &>());
        }
    const auto status = stringAt(properties, "status");
    if (warning.identifier.empty() || !from || (!status.empty() && status != "Actual"))
        return std::nullopt;
    warning.sent = *from;
    warning.onset = from;
    warning.expires = until;
    warning.severity = severityOf(stringAt(properties, "severity"));
    warning.certainty = shortAt(properties, "certainty");
    WarningText text;
    text.language = boundedText(language, 16);
    // "event" is a code ("gale"); the name a person reads is the awareness name ("Kuling").
    text.event = shortAt(properties, "eventAwarenessName");
    if (text.event.empty())
        text.event = shortAt(properties, "event");
    text.headline = shortAt(properties, "title");
    text.description = longAt(properties, "description");
    text.instruction = longAt(properties, "instruction");
    text.web = webLink(stringAt(properties, "web"));
    text.senderName = "MET Norway";
    warning.texts.push_back(std::move(text));
    WarningArea area;
    area.description = shortAt(properties, "area");
    size_t budget = WarningLimits::pointsPerMessage;
    if (auto geometry = feature.find("geometry"); geometry != feature.end())
        area.polygons = polygonsOf(*geometry, budget);
    warning.areas.push_back(std::move(area));
    return warning;
}

} // namespace

std::optional<std::vector<Warning>> parseNwsAlerts(std::string_view text, std::string &error)
{
    auto json = parseJson(text, error);
    if (!json)
        return std::nullopt;
    const Json *features = featuresOf(*json, error);
    if (!features)
        return std::nullopt;
    std::vector<Warning> warnings;
    for (const auto &feature : *features)
        if (auto warning = nwsWarningOf(feature))
            warnings.push_back(std::move(*warning));
    return warnings;
}

std::optional<std::vector<GeoPolygon>> parseNwsZone(std::string_view text, std::string &error)
{
    auto json = parseJson(text, error);
    if (!json)
        return std::nullopt;
    auto geometry = json->find("geometry");
    size_t budget = WarningLimits::pointsPerMessage;
    auto polygons = geometry == json->end() ? std::vector<GeoPolygon>() : polygonsOf(*geometry, budget);
    if (polygons.empty()) {
        error = "zone without a polygon";
        return std::nullopt;
    }
    return polygons;
}

std::optional<std::vector<Warning>> parseMetAlerts(std::string_view text, std::string_view language,
                                                   std::string &error)
{
    auto json = parseJson(text, error);
    if (!json)
        return std::nullopt;
    const Json *features = featuresOf(*json, error);
    if (!features)
        return std::nullopt;
    std::vector<Warning> warnings;
    for (const auto &feature : *features)
        if (auto warning = metAlertOf(feature, language))
            warnings.push_back(std::move(*warning));
    return warnings;
}

} // namespace nimbara::server

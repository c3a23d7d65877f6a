// CAP 1.2 messages, alone or as the entries of an Atom feed. Elements are matched by their local
// names, whatever prefix a feed binds the CAP namespace to.
#include "alerts/Warning.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace nimbara::server {

namespace {

std::string_view localName(const pugi::xml_node &node)
{
    std::string_view name = node.name();
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node &parent, std::string_view name)
{
    for (auto node : parent.children())
        if (node.type() == pugi::node_element && localName(node) == name)
            return node;
    return {};
}

std::string_view childText(const pugi::xml_node &parent, std::string_view name)
{
    return child(parent, name).child_value();
}

std::string shortText(const pugi::xml_node &parent, std::string_view name)
{
    return boundedText(childText(parent, name), WarningLimits::shortText);
}

std::string longText(const pugi::xml_node &parent, std::string_view name)
{
    return boundedText(childText(parent, name), WarningLimits::longText);
}

// Whether the elements nest no deeper than the limit: walked without recursion, so that a hostile
// document cannot exhaust the stack here either.
bool shallow(const pugi::xml_node &root)
{
    size_t depth = 0;
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.first_child()) {
            if (++depth > WarningLimits::depth)
                return false;
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
            --depth;
        }
        if (!node || node == root)
            break;
        node = node.next_sibling();
    }
    return true;
}

std::optional<pugi::xml_document> parseXml(std::string_view xml, std::string &error)
{
    if (xml.size() > WarningLimits::documentBytes) {
        error = "document larger than its limit";
        return std::nullopt;
    }
    pugi::xml_document document;
    // No DOCTYPE processing and no entities beyond the predefined ones: nothing a document declares
    // is expanded.
    const auto result = document.load_buffer(xml.data(), xml.size(),
                                             pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_utf8);
    if (!result) {
        error = std::string("not XML: ") + result.description();
        return std::nullopt;
    }
    if (!shallow(document)) {
        error = "XML nested too deep";
        return std::nullopt;
    }
    return document;
}

// "lat,lon lat,lon …"
std::optional<std::vector<GeoPoint>> capPoints(std::string_view text, size_t &budget)
{
    std::vector<GeoPoint> points;
    while (true) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        if (text.empty())
            return points;
        if (points.size() >= WarningLimits::pointsPerPolygon || budget == 0)
            return std::nullopt;
        double latitude = 0, longitude = 0;
        auto [afterLatitude, latitudeError] =
            std::from_chars(text.data(), text.data() + text.size(), latitude);
        if (latitudeError != std::errc() || afterLatitude == text.data() + text.size() ||
            *afterLatitude != ',')
            return std::nullopt;
        auto [afterLongitude, longitudeError] =
            std::from_chars(afterLatitude + 1, text.data() + text.size(), longitude);
        if (longitudeError != std::errc())
            return std::nullopt;
        text.remove_prefix(static_cast<size_t>(afterLongitude - text.data()));
        points.emplace_back(longitude, latitude);
        --budget;
    }
}

// "lat,lon radius": a circle of radius km, as a polygon of 32 corners.
std::optional<GeoPolygon> capCircle(std::string_view text, size_t &budget)
{
    const auto space = text.find_last_of(" \t");
    if (space == std::string_view::npos)
        return std::nullopt;
    auto centre = capPoints(text.substr(0, space), budget);
    std::string_view radiusText = text.substr(space + 1);
    double radius = 0;
    auto [end, error] = std::from_chars(radiusText.data(), radiusText.data() + radiusText.size(), radius);
    if (!centre || centre->size() != 1 || error != std::errc() || !std::isfinite(radius) || radius <= 0 ||
        radius > 2000 || budget < 33)
        return std::nullopt;
    budget -= 33;
    const auto c = centre->front();
    const double degreesLatitude = radius / 111.2;
    const double degreesLongitude =
        degreesLatitude / std::max(0.01, std::cos(c.y() * std::numbers::pi / 180));
    std::vector<GeoPoint> ring;
    for (int i = 0; i < 32; ++i) {
        const double angle = 2 * std::numbers::pi * i / 32;
        ring.emplace_back(std::clamp(c.x() + degreesLongitude * std::cos(angle), -180.0, 180.0),
                          std::clamp(c.y() + degreesLatitude * std::sin(angle), -90.0, 90.0));
    }
    return polygonOf(std::move(ring));
}

std::optional<AlertTime> timeOf(const pugi::xml_node &parent, std::string_view name)
{
    return parseAlertTime(childText(parent, name));
}

std::optional<MessageType> messageTypeOf(std::string_view name)
{
    for (auto type : {MessageType::Alert, MessageType::Update, MessageType::Cancel})
        if (name == messageTypeName(type))
            return type;
    return std::nullopt;
}

// "sender,identifier,sent sender,identifier,sent …" as keys "sender,identifier".
std::vector<std::string> referencesOf(std::string_view text)
{
    std::vector<std::string> keys;
    while (!text.empty() && keys.size() < WarningLimits::references) {
        const auto space = text.find_first_of(" \t\r\n");
        const auto item = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        const auto first = item.find(',');
        const auto second = first == std::string_view::npos ? first : item.find(',', first + 1);
        if (second != std::string_view::npos && second <= WarningLimits::shortText)
            keys.emplace_back(item.substr(0, second));
    }
    return keys;
}

WarningArea areaOf(const pugi::xml_node &node, size_t &budget)
{
    WarningArea area;
    area.description = shortText(node, "areaDesc");
    for (auto element : node.children()) {
        const auto name = localName(element);
        if (name == "polygon" && area.polygons.size() < WarningLimits::polygons) {
            if (auto points = capPoints(element.child_value(), budget))
                if (auto polygon = polygonOf(std::move(*points)))
                    area.polygons.push_back(std::move(*polygon));
        } else if (name == "circle" && area.polygons.size() < WarningLimits::polygons) {
            if (auto polygon = capCircle(element.child_value(), budget))
                area.polygons.push_back(std::move(*polygon));
        } else if (name == "geocode" && area.geocodes.size() < WarningLimits::geocodes) {
            area.geocodes.emplace_back(shortText(element, "valueName"), shortText(element, "value"));
        }
    }
    return area;
}

std::optional<Warning> warningOf(const pugi::xml_node &alert, std::string &error)
{
    Warning warning;
    warning.identifier = shortText(alert, "identifier");
    warning.sender = shortText(alert, "sender");
    auto sent = timeOf(alert, "sent");
    auto type = messageTypeOf(childText(alert, "msgType"));
    if (warning.identifier.empty() || !sent || !type) {
        error = "CAP message without identifier, sent time or message type";
        return std::nullopt;
    }
    // Exercises, tests and system messages are not for the public.
    if (const auto status = childText(alert, "status"); !status.empty() && status != "Actual") {
        error = "CAP message of status " + boundedText(status, 32);
        return std::nullopt;
    }
    warning.sent = *sent;
    warning.type = *type;
    warning.references = referencesOf(childText(alert, "references"));
    size_t budget = WarningLimits::pointsPerMessage;
    bool first = true;
    for (auto info : alert.children()) {
        if (info.type() != pugi::node_element || localName(info) != "info")
            continue;
        if (warning.texts.size() >= WarningLimits::texts)
            break;
        WarningText text;
        text.language = shortText(info, "language");
        if (text.language.empty())
            text.language = "en-US"; // CAP's default
        text.event = shortText(info, "event");
        text.headline = shortText(info, "headline");
        text.description = longText(info, "description");
        text.instruction = longText(info, "instruction");
        text.web = webLink(childText(info, "web"));
        text.senderName = shortText(info, "senderName");
        // The blocks of one message differ in language only; the first one's terms and areas hold.
        if (first) {
            warning.severity = severityOf(childText(info, "severity"));
            warning.urgency = shortText(info, "urgency");
            warning.certainty = shortText(info, "certainty");
            warning.onset = timeOf(info, "onset");
            warning.effective = timeOf(info, "effective");
            warning.expires = timeOf(info, "expires");
            for (auto area : info.children())
                if (area.type() == pugi::node_element && localName(area) == "area" &&
                    warning.areas.size() < WarningLimits::areas)
                    warning.areas.push_back(areaOf(area, budget));
            first = false;
        }
        warning.texts.push_back(std::move(text));
    }
    if (warning.texts.empty() && warning.type != MessageType::Cancel) {
        error = "CAP message without info";
        return std::nullopt;
    }
    if (warning.texts.empty())
        warning.texts.push_back({"en", {}, {}, {}, {}, {}, {}});
    return warning;
}

// An Atom entry that carries only CAP's summary fields (and a link to the full message).
std::optional<Warning> summaryOf(const pugi::xml_node &entry, std::string &error)
{
    Warning warning;
    warning.identifier = shortText(entry, "identifier");
    if (warning.identifier.empty())
        warning.identifier = shortText(entry, "id");
    warning.sender = shortText(entry, "sender");
    auto sent = timeOf(entry, "sent");
    if (!sent)
        sent = timeOf(entry, "updated");
    auto typeName = childText(entry, "message_type");
    if (typeName.empty())
        typeName = childText(entry, "msgType");
    auto type = typeName.empty() ? std::optional(MessageType::Alert) : messageTypeOf(typeName);
    if (warning.identifier.empty() || !sent || !type) {
        error = "Atom entry without identifier, time or message type";
        return std::nullopt;
    }
    // The feeds carry the message's status beside its summary: exercises and tests are not shown.
    if (const auto status = childText(entry, "status"); !status.empty() && status != "Actual") {
        error = "Atom entry of status " + boundedText(status, 32);
        return std::nullopt;
    }
    warning.sent = *sent;
    warning.type = *type;
    warning.severity = severityOf(childText(entry, "severity"));
    warning.urgency = shortText(entry, "urgency");
    warning.certainty = shortText(entry, "certainty");
    warning.onset = timeOf(entry, "onset");
    warning.effective = timeOf(entry, "effective");
    warning.expires = timeOf(entry, "expires");
    WarningText text;
    text.language = shortText(entry, "language");
    if (text.language.empty())
        text.language = boundedText(entry.attribute("xml:lang").value(), 16);
    if (text.language.empty())
        text.language = "en";
    text.event = shortText(entry, "event");
    text.headline = shortText(entry, "title");
    text.description = longText(entry, "summary");
    for (auto link : entry.children()) {
        if (localName(link) != "link")
            continue;
        auto address = webLink(link.attribute("href").value());
        if (std::string_view(link.attribute("type").value()) == "application/cap+xml")
            warning.capLink = std::move(address);
        else if (text.web.empty())
            text.web = std::move(address);
    }
    warning.texts.push_back(std::move(text));
    size_t budget = WarningLimits::pointsPerMessage;
    warning.areas.push_back(areaOf(entry, budget));
    return warning;
}

pugi::xml_node embeddedAlert(const pugi::xml_node &entry)
{
    if (auto alert = child(entry, "alert"))
        return alert;
    if (auto content = child(entry, "content"))
        return child(content, "alert");
    return {};
}

} // namespace

std::optional<Warning> parseCap(std::string_view xml, std::string &error)
{
    auto document = parseXml(xml, error);
    if (!document)
        return std::nullopt;
    auto alert = document->document_element();
    if (localName(alert) != "alert") {
        error = "not a CAP message";
        return std::nullopt;
    }
    return warningOf(alert, error);
}

std::optional<std::vector<Warning>> parseCapAtom(std::string_view xml, std::string &error)
{
    auto document = parseXml(xml, error);
    if (!document)
        return std::nullopt;
    auto feed = document->document_element();
    if (localName(feed) != "feed") {
        error = "not an Atom feed";
        return std::nullopt;
    }
    std::vector<Warning> warnings;
    for (auto entry : feed.children()) {
        if (entry.type() != pugi::node_element || localName(entry) != "entry")
            continue;
        if (warnings.size() >= WarningLimits::messages) {
            error = "feed with more entries than its limit";
            return std::nullopt;
        }
        std::string entryError;
        auto alert = embeddedAlert(entry);
        auto warning = alert ? warningOf(alert, entryError) : summaryOf(entry, entryError);
        if (warning)
            warnings.push_back(std::move(*warning));
    }
    return warnings;
}

} // namespace nimbara::server

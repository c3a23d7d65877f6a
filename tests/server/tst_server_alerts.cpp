// Official warnings: the readers of CAP, its Atom feeds and GeoJSON forms against hostile bytes;
// the set of warnings in force (updates, cancellations, expiry, never twice); the point query;
// the pollers against stand-in sources on 127.0.0.1 that answer, fail, stall or talk nonsense.
#include "Routes.h"
#include "ServerTestSupport.h"
#include "alerts/AlertSet.h"
#include "alerts/Pollers.h"
#include "alerts/Warning.h"
#include "core/ServiceLog.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace nimbara::server;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

AlertTime at(const char *text)
{
    return *parseAlertTime(text);
}

const AlertTime noon = at("2024-05-01T12:00:00Z");

// A source on 127.0.0.1 serving what the test puts at each path, with an ETag when given one; it
// answers 304 to a request naming the current ETag, counts requests per path, and can be held.
class StandIn
{
public:
    struct Page
    {
        int status = 200;
        std::string body;
        std::string etag{};
    };

    StandIn()
    {
        server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            std::unique_lock lock(mutex);
            ++requests[request.path];
            lastQuery[request.path] = request.target;
            lastIfNoneMatch = request.get_header_value("If-None-Match");
            lastUserAgent = request.get_header_value("User-Agent");
            released.wait(lock, [this] { return !holding; });
            auto found = pages.find(request.path);
            if (found == pages.end()) {
                response.status = 404;
                return;
            }
            const Page &page = found->second;
            if (!page.etag.empty()) {
                response.set_header("ETag", page.etag);
                if (request.get_header_value("If-None-Match") == page.etag) {
                    response.status = 304;
                    return;
                }
            }
            response.status = page.status;
            response.set_content(page.body, "application/octet-stream");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~StandIn()
    {
        release();
        server.stop();
        thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    void serve(const std::string &path, Page page)
    {
        std::lock_guard lock(mutex);
        pages[path] = std::move(page);
    }
    int count(const std::string &path)
    {
        std::lock_guard lock(mutex);
        return requests[path];
    }
    std::string target(const std::string &path)
    {
        std::lock_guard lock(mutex);
        return lastQuery[path];
    }
    std::string ifNoneMatch()
    {
        std::lock_guard lock(mutex);
        return lastIfNoneMatch;
    }
    std::string userAgent()
    {
        std::lock_guard lock(mutex);
        return lastUserAgent;
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    // Whether a request is waiting in hold().
    bool waiting(const std::string &path)
    {
        std::lock_guard lock(mutex);
        return holding && requests[path] > 0;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::map<std::string, Page> pages;
    std::map<std::string, int> requests;
    std::map<std::string, std::string> lastQuery;
    std::string lastIfNoneMatch;
    std::string lastUserAgent;
};

struct CapMessage
{
    std::string identifier;
    std::string sent = "2024-05-01T10:00:00+02:00";
    std::string type = "Alert";
    std::string references{};
    std::string expires = "2024-05-02T00:00:00+02:00";
    std::string severity = "Moderate";
    std::string headline = "Yellow wind warning";
    // A square around Vienna (48.2 N, 16.37 E) unless told otherwise.
    std::string polygon = "48.0,16.0 48.0,16.8 48.5,16.8 48.5,16.0 48.0,16.0";
};

std::string capXml(const CapMessage &message)
{
    std::string references =
        message.references.empty() ? "" : "<references>" + message.references + "</references>";
    auto info = [&](const char *language, const std::string &headline) {
        return "<info><language>" + std::string(language) +
               "</language><category>Met</category><event>Wind</event><urgency>Future</urgency>"
               "<severity>" +
               message.severity +
               "</severity><certainty>Likely</certainty>"
               "<onset>2024-05-01T10:00:00+02:00</onset><expires>" +
               message.expires + "</expires><senderName>GeoSphere Austria</senderName><headline>" + headline +
               "</headline><description>Gusts up to 80 km/h.</description><instruction>Secure loose "
               "objects.</instruction><web>https://warnings.example.at/w</web><area><areaDesc>Wien</areaDesc>"
               "<polygon>" +
               message.polygon +
               "</polygon><geocode><valueName>EMMA_ID</valueName><value>AT009</value></geocode></area></"
               "info>";
    };
    return R"(<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2"><identifier>)" + message.identifier +
           "</identifier><sender>warnings@example.at</sender><sent>" + message.sent +
           "</sent><status>Actual</status><msgType>" + message.type + "</msgType><scope>Public</scope>" +
           references + info("de-DE", "Gelbe Windwarnung") + info("en-GB", message.headline) + "</alert>";
}

std::string atomFeed(const std::vector<CapMessage> &messages)
{
    std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                       R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Austria</title>)";
    for (const auto &message : messages)
        feed += "<entry><id>" + message.identifier + "</id><content type=\"application/cap+xml\">" +
                capXml(message) + "</content></entry>";
    return feed + "</feed>";
}

std::vector<std::string> identifiers(const std::vector<std::shared_ptr<const Warning>> &warnings)
{
    std::vector<std::string> names;
    for (const auto &warning : warnings)
        names.push_back(warning->identifier);
    return names;
}

std::string geoJsonFeature(const std::string &id, const std::string &geometry, const std::string &severity,
                           const std::string &expires = "2024-05-02T00:00:00Z")
{
    return R"({"type":"Feature","id":"https://api.example.gov/alerts/)" + id + R"(","geometry":)" + geometry +
           R"(,"properties":{"id":")" + id +
           R"(","sender":"w-nws.webmaster@noaa.gov","senderName":"NWS Test","sent":"2024-05-01T09:00:00-05:00",)"
           R"("effective":"2024-05-01T09:00:00-05:00","expires":")" +
           expires + R"(","messageType":"Alert","severity":")" + severity +
           R"(","certainty":"Likely","urgency":"Expected","event":"Flood Warning","headline":"Flood Warning )" +
           id +
           R"(","description":"River flooding.","instruction":"Move to higher ground.","areaDesc":"Test",)"
           R"("geocode":{"UGC":["TXZ001"]},"affectedZones":["ZONE"],"references":[]}})";
}

std::string collection(const std::vector<std::string> &features)
{
    std::string text = R"({"type":"FeatureCollection","features":[)";
    for (size_t i = 0; i < features.size(); ++i)
        text += (i ? "," : "") + features[i];
    return text + "]}";
}

// A square from (lon0, lat0) to (lon1, lat1), as GeoJSON coordinates.
std::string square(double lon0, double lat0, double lon1, double lat1)
{
    auto p = [](double lon, double lat) {
        return "[" + std::to_string(lon) + "," + std::to_string(lat) + "]";
    };
    return "[" + p(lon0, lat0) + "," + p(lon1, lat0) + "," + p(lon1, lat1) + "," + p(lon0, lat1) + "," +
           p(lon0, lat0) + "]";
}

SourceAccess access(const StandIn &standIn, std::chrono::milliseconds timeout = 5000ms)
{
    return {standIn.url(), "nimbara-weatherd/test ops@example.org", timeout};
}

} // namespace

class TestServerAlerts : public QObject
{
    Q_OBJECT

private slots:
    void readsCap()
    {
        std::string error;
        CapMessage message{"AT-1"};
        message.references = "warnings@example.at,AT-0,2024-05-01T08:00:00+02:00";
        auto warning = parseCap(capXml(message), error);
        QVERIFY2(warning, error.c_str());
        QCOMPARE(warning->key(), std::string("warnings@example.at,AT-1"));
        QCOMPARE(warning->sent, at("2024-05-01T08:00:00Z"));
        QCOMPARE(warning->type, MessageType::Alert);
        QCOMPARE(warning->references, std::vector<std::string>{"warnings@example.at,AT-0"});
        QCOMPARE(warning->severity, Severity::Moderate);
        QCOMPARE(*warning->expires, at("2024-05-01T22:00:00Z"));
        QCOMPARE(warning->texts.size(), size_t(2));
        QCOMPARE(warning->areas.size(), size_t(1));
        QCOMPARE(warning->areas[0].polygons.size(), size_t(1));
        QCOMPARE(warning->areas[0].geocodes[0].second, std::string("AT009"));
        // The user's language, else English, else the source's first.
        QCOMPARE(warning->textFor("de").headline, std::string("Gelbe Windwarnung"));
        QCOMPARE(warning->textFor("fr").headline, std::string("Yellow wind warning"));
        warning->texts.pop_back();
        QCOMPARE(warning->textFor("fr").headline, std::string("Gelbe Windwarnung"));
    }

    void hostileCap_data()
    {
        QTest::addColumn<std::string>("document");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("polygons");
        auto withPolygon = [](std::string polygon) {
            CapMessage message{"X"};
            message.polygon = std::move(polygon);
            return capXml(message);
        };
        std::string many;
        for (int i = 0; i < 20001; ++i)
            many += "48." + std::to_string(i % 1000) + ",16.0 ";
        std::string deep = "<alert>";
        for (int i = 0; i < 100000; ++i)
            deep += "<a>";
        QTest::newRow("not XML") << std::string("{\"alert\":1}") << false << 0;
        QTest::newRow("truncated") << capXml({"X"}).substr(0, 300) << false << 0;
        QTest::newRow("no identifier") << std::string("<alert><sent>2024-05-01T10:00:00Z</sent>"
                                                      "<msgType>Alert</msgType><info/></alert>")
                                       << false << 0;
        QTest::newRow("nested deep") << deep << false << 0;
        QTest::newRow("an exercise") << capXml({"X"}).replace(capXml({"X"}).find("Actual"), 6, "Exercise")
                                     << false << 0;
        QTest::newRow("entity declared") << "<!DOCTYPE alert [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                                            "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                                                capXml({"X"}).replace(capXml({"X"}).find("Gusts"), 5, "&b;")
                                         << true << 1;
        QTest::newRow("latitude off the earth") << withPolygon("95,16 48,16.8 48.5,16.8 95,16") << true << 0;
        QTest::newRow("not a number") << withPolygon("nan,16 48,16.8 48.5,16.8 nan,16") << true << 0;
        QTest::newRow("two corners") << withPolygon("48,16 48,16.8") << true << 0;
        QTest::newRow("points beyond the cap") << withPolygon(many) << true << 0;
        QTest::newRow("left open, closed here") << withPolygon("48,16 48,16.8 48.5,16.8") << true << 1;
        QTest::newRow("garbage pairs") << withPolygon("48;16 48,16.8,,") << true << 0;
    }

    void hostileCap()
    {
        QFETCH(std::string, document);
        QFETCH(bool, read);
        QFETCH(int, polygons);
        std::string error;
        auto warning = parseCap(document, error);
        QCOMPARE(bool(warning), read);
        if (warning) {
            QCOMPARE(int(warning->areas.at(0).polygons.size()), polygons);
            // Nothing a document declares is expanded.
            QVERIFY(warning->texts[0].description.find("aaaa") == std::string::npos);
        }
    }

    void boundsText()
    {
        const std::string text = "Sturmböen " + std::string(20000, 'x');
        QCOMPARE(boundedText(text, 7), std::string("Sturmb")); // never half a character
        QCOMPARE(boundedText(text, 8), std::string("Sturmbö"));
        QVERIFY(webLink("javascript:alert(1)").empty());
        QVERIFY(webLink("https://a.example/ b").empty());
        QCOMPARE(webLink("https://a.example/b"), std::string("https://a.example/b"));
        QVERIFY(!parseAlertTime("2024-02-30T10:00:00Z"));
        QVERIFY(!parseAlertTime("2024-05-01T10:00:00"));
        QCOMPARE(*parseAlertTime("2024-05-01T10:00:00.123-05:00"), at("2024-05-01T15:00:00Z"));
    }

    // A feed with a warning, then its update, then its cancellation: shown, replaced, gone; never twice.
    void atomUpdateThenCancel()
    {
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(
            std::make_unique<MeteoAlarmSource>(access(source), std::vector<std::string>{"austria"}, 300s));
        AlertPollers pollers(set, std::move(sources));
        const std::string path = "/feeds/meteoalarm-legacy-atom-austria";
        CapMessage first{"AT-1"};
        CapMessage update{"AT-2", "2024-05-01T11:00:00+02:00", "Update",
                          "warnings@example.at,AT-1,2024-05-01T10:00:00+02:00"};
        update.severity = "Severe";
        update.headline = "Orange wind warning";
        CapMessage cancel{"AT-3", "2024-05-01T12:00:00+02:00", "Cancel",
                          "warnings@example.at,AT-2,2024-05-01T11:00:00+02:00"};

        source.serve(path, {200, atomFeed({first})});
        pollers.pollOnce(0, noon);
        auto shown = set.at(48.2, 16.37, noon);
        QCOMPARE(identifiers(shown), std::vector<std::string>{"AT-1"});
        QCOMPARE(shown[0]->source, std::string("meteoalarm"));
        QCOMPARE(shown[0]->textFor("en").headline, std::string("Yellow wind warning"));
        QVERIFY(source.userAgent().find("ops@example.org") != std::string::npos);

        // The feed lists the first message beside its update, in any order: the update alone shows.
        source.serve(path, {200, atomFeed({update, first})});
        pollers.pollOnce(0, noon);
        shown = set.at(48.2, 16.37, noon);
        QCOMPARE(identifiers(shown), std::vector<std::string>{"AT-2"});
        QCOMPARE(shown[0]->severity, Severity::Severe);

        // A later answer that brings back only the replaced message does not revive it.
        source.serve(path, {200, atomFeed({first})});
        pollers.pollOnce(0, noon);
        QVERIFY(set.at(48.2, 16.37, noon).empty());

        source.serve(path, {200, atomFeed({first, update, cancel})});
        pollers.pollOnce(0, noon);
        QVERIFY(set.at(48.2, 16.37, noon).empty());
        QVERIFY(set.active(noon).empty());
    }

    // Entries that carry only a summary link to the whole message: fetched once from the feeds' host
    // while the feed lists it; a link elsewhere is not followed; a message that fails is asked for
    // again, its summary showing meanwhile.
    void atomSummariesLinkMessages()
    {
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(
            std::make_unique<MeteoAlarmSource>(access(source), std::vector<std::string>{"austria"}, 300s));
        AlertPollers pollers(set, std::move(sources));
        // As the feeds carry them: CAP's summary fields with a status, no sender, and a link.
        auto entry = [&](const std::string &identifier, const std::string &link,
                         const std::string &status = "Actual") {
            return "<entry><id>" + identifier + "</id><title>Summary " + identifier +
                   "</title><updated>2024-05-01T10:00:00+02:00</updated><cap:identifier>" + identifier +
                   "</cap:identifier><cap:sent>2024-05-01T10:00:00+02:00</cap:sent><cap:status>" + status +
                   "</cap:status><cap:message_type>Alert</cap:message_type><cap:severity>Moderate</"
                   "cap:severity><cap:expires>2024-05-02T00:00:00+02:00"
                   "</cap:expires><cap:areaDesc>Wien</cap:areaDesc><cap:geocode><valueName>EMMA_ID</"
                   "valueName>"
                   "<value>AT009</value></cap:geocode><link type=\"application/cap+xml\" href=\"" +
                   link + "\"/></entry>";
        };
        const std::string feed = R"(<feed xmlns="http://www.w3.org/2005/Atom" )"
                                 R"(xmlns:cap="urn:oasis:names:tc:emergency:cap:1.2">)" +
                                 entry("AT-1", source.url() + "/cap/AT-1") +
                                 entry("AT-9", "http://127.0.0.2:1/cap/AT-9") +
                                 entry("AT-8", source.url() + "/cap/AT-8", "Exercise") + "</feed>";
        source.serve("/feeds/meteoalarm-legacy-atom-austria", {200, feed});
        source.serve("/cap/AT-1", {503, "busy"});
        pollers.pollOnce(0, noon);
        // Both summaries show, with no area a place can be in.
        QCOMPARE(set.active(noon).size(), size_t(2));
        QVERIFY(set.at(48.2, 16.37, noon).empty());

        source.serve("/cap/AT-1", {200, capXml({"AT-1"})});
        pollers.pollOnce(0, noon);
        pollers.pollOnce(0, noon);
        auto shown = set.at(48.2, 16.37, noon);
        QCOMPARE(identifiers(shown), std::vector<std::string>{"AT-1"});
        QCOMPARE(shown[0]->textFor("de").headline, std::string("Gelbe Windwarnung"));
        QCOMPARE(source.count("/cap/AT-1"), 2); // once failed, once read, then kept
        QCOMPARE(source.count("/cap/AT-8"), 0); // an exercise is neither shown nor fetched
        QCOMPARE(set.active(noon).size(), size_t(2));
    }

    // One message carried by two feeds shows once.
    void sameMessageTwoFeeds()
    {
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(std::make_unique<MeteoAlarmSource>(
            access(source), std::vector<std::string>{"austria", "germany"}, 300s));
        AlertPollers pollers(set, std::move(sources));
        source.serve("/feeds/meteoalarm-legacy-atom-austria", {200, atomFeed({{"AT-1"}})});
        source.serve("/feeds/meteoalarm-legacy-atom-germany", {200, atomFeed({{"AT-1"}, {"AT-1"}})});
        pollers.pollOnce(0, noon);
        QCOMPARE(identifiers(set.at(48.2, 16.37, noon)), std::vector<std::string>{"AT-1"});
    }

    // An unchanged feed is asked for with its ETag and answered 304; what it showed stays.
    void conditionalRequests()
    {
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(
            std::make_unique<MeteoAlarmSource>(access(source), std::vector<std::string>{"austria"}, 300s));
        AlertPollers pollers(set, std::move(sources));
        source.serve("/feeds/meteoalarm-legacy-atom-austria", {200, atomFeed({{"AT-1"}}), "\"v1\""});
        pollers.pollOnce(0, noon);
        QVERIFY(source.ifNoneMatch().empty());
        pollers.pollOnce(0, noon);
        QCOMPARE(source.ifNoneMatch(), std::string("\"v1\""));
        QCOMPARE(identifiers(set.at(48.2, 16.37, noon)), std::vector<std::string>{"AT-1"});
    }

    // A US warning without geometry takes its zone's polygon, fetched once from the same service;
    // a zone address elsewhere is not followed.
    void nwsZoneResolution()
    {
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(std::make_unique<NwsSource>(access(source), 300s));
        AlertPollers pollers(set, std::move(sources));
        auto feature = geoJsonFeature("US-1", "null", "Severe");
        feature.replace(feature.find("\"ZONE\""), 6,
                        "\"" + source.url() +
                            "/zones/forecast/TXZ001\",\"http://127.0.0.2:1/zones/forecast/X\"");
        source.serve("/alerts/active", {200, collection({feature, geoJsonFeature("US-2", "null", "Minor")})});
        source.serve("/zones/forecast/TXZ001",
                     {200, R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[)" +
                               square(-100, 30, -99, 31) + "]}}"});
        pollers.pollOnce(0, noon);
        auto shown = set.at(30.5, -99.5, noon);
        QCOMPARE(identifiers(shown), std::vector<std::string>{"US-1"});
        QCOMPARE(shown[0]->textFor("de").headline, std::string("Flood Warning US-1"));
        QVERIFY(set.at(35, -99.5, noon).empty());
        // US-2's zone is not the service's: kept, but with no area a place can be in.
        QCOMPARE(set.active(noon).size(), size_t(2));
        pollers.pollOnce(0, noon);
        QCOMPARE(source.count("/zones/forecast/TXZ001"), 1);
        QCOMPARE(source.count("/alerts/active"), 2);
    }

    // A zone the service cannot read is asked for again only after a while, its warning kept meanwhile.
    void nwsZoneFailing()
    {
        LogCapture log;
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(std::make_unique<NwsSource>(access(source), 300s));
        AlertPollers pollers(set, std::move(sources));
        auto feature = geoJsonFeature("US-1", "null", "Severe");
        feature.replace(feature.find("\"ZONE\""), 6, "\"" + source.url() + "/zones/forecast/TXZ001\"");
        source.serve("/alerts/active", {200, collection({feature})});
        source.serve("/zones/forecast/TXZ001", {200, "{\"geometry\":null}"});
        pollers.pollOnce(0, noon);
        pollers.pollOnce(0, noon + 5min);
        QCOMPARE(source.count("/zones/forecast/TXZ001"), 1);
        QCOMPARE(set.active(noon).size(), size_t(1));
        source.serve("/zones/forecast/TXZ001",
                     {200, R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[)" +
                               square(-100, 30, -99, 31) + "]}}"});
        pollers.pollOnce(0, noon + NwsSource::zoneRetry);
        QCOMPARE(source.count("/zones/forecast/TXZ001"), 2);
        QCOMPARE(identifiers(set.at(30.5, -99.5, noon)), std::vector<std::string>{"US-1"});
        QVERIFY(log.contains("zone without a polygon"));
    }

    void metAlerts()
    {
        StandIn source;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        auto metAlerts = std::make_unique<MetAlertsSource>(access(source), 60s);
        QCOMPARE(metAlerts->interval(), 600s); // its terms' shortest, whatever was asked
        sources.push_back(std::move(metAlerts));
        AlertPollers pollers(set, std::move(sources));
        // As its documentation shows it: "event" a code, the readable name beside it, a status.
        auto feature = [](const std::string &id, const std::string &status) {
            std::string text =
                R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[SQUARE]},"properties":{)"
                R"("id":"ID","event":"wind","eventAwarenessName":"Strong wind","severity":"Moderate",)"
                R"("awareness_level":"2; yellow; Moderate","awareness_type":"1; Wind","riskMatrixColor":"Yellow",)"
                R"("certainty":"Likely","title":"Wind, yellow level, Oslo","description":"Strong gusts.",)"
                R"("instruction":"Stay inside.","area":"Oslo","geographicDomain":"land","status":"STATUS",)"
                R"("type":"Alert","resources":[{"description":"CAP file","mimeType":"application/xml",)"
                R"("uri":"https://api.met.no/weatherapi/metalerts/2.0/current?cap=ID"}],)"
                R"("web":"https://www.met.no/farevarsel"},)"
                R"("when":{"interval":["2024-05-01T06:00:00+00:00","2024-05-01T18:00:00+00:00"]}})";
            for (const auto &[name, value] :
                 {std::pair<std::string, std::string>{"SQUARE", square(10, 59, 11, 60)},
                  {"STATUS", status},
                  {"ID", id}})
                for (size_t at; (at = text.find(name)) != std::string::npos;)
                    text.replace(at, name.size(), value);
            return text;
        };
        source.serve(
            "/weatherapi/metalerts/2.0/current.json",
            {200, collection({feature("2.49.0.1.578.0.1", "Actual"), feature("2.49.0.1.578.0.2", "Test")})});
        pollers.pollOnce(0, noon);
        QVERIFY(source.target("/weatherapi/metalerts/2.0/current.json").find("lang=en") != std::string::npos);
        auto shown = set.at(59.91, 10.75, noon);
        QCOMPARE(identifiers(shown), std::vector<std::string>{"2.49.0.1.578.0.1"});
        QCOMPARE(shown[0]->textFor("en").senderName, std::string("MET Norway"));
        QCOMPARE(shown[0]->textFor("en").event, std::string("Strong wind"));
        QCOMPARE(shown[0]->key(), std::string("meteorologi@met.no,2.49.0.1.578.0.1"));
        QCOMPARE(shown[0]->textFor("en").web, std::string("https://www.met.no/farevarsel"));
        QVERIFY(set.at(59.91, 10.75, at("2024-05-01T18:00:00Z")).empty());
    }

    void pointQuery_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<std::vector<std::string>>("expected");
        using Names = std::vector<std::string>;
        QTest::newRow("inside") << 10.5 << 10.5 << Names{"square"};
        QTest::newRow("on an edge") << 10.0 << 10.5 << Names{"square"};
        QTest::newRow("on a corner") << 11.0 << 11.0 << Names{"square"};
        QTest::newRow("just outside") << 11.0001 << 10.5 << Names{};
        QTest::newRow("in the hole") << 10.5 << 20.5 << Names{};
        QTest::newRow("around the hole") << 10.1 << 20.1 << Names{"holed"};
        QTest::newRow("multipolygon, first part") << 30.5 << 30.5 << Names{"multi"};
        QTest::newRow("multipolygon, second part") << 32.5 << 32.5 << Names{"multi"};
        QTest::newRow("between the parts") << 31.5 << 31.5 << Names{};
        QTest::newRow("two warnings, severe first") << 40.5 << 40.5 << Names{"severe", "minor"};
    }

    void pointQuery()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(std::vector<std::string>, expected);
        auto polygon = [](std::string rings) {
            return R"({"type":"Polygon","coordinates":[)" + rings + "]}";
        };
        const std::string features = collection({
            geoJsonFeature("square", polygon(square(10, 10, 11, 11)), "Moderate"),
            geoJsonFeature("holed", polygon(square(20, 10, 21, 11) + "," + square(20.2, 10.2, 20.8, 10.8)),
                           "Minor"),
            geoJsonFeature("multi",
                           R"({"type":"MultiPolygon","coordinates":[[)" + square(30, 30, 31, 31) + "],[" +
                               square(32, 32, 33, 33) + "]]}",
                           "Minor"),
            geoJsonFeature("minor", polygon(square(40, 40, 41, 41)), "Minor"),
            geoJsonFeature("severe", polygon(square(40, 40, 41, 41)), "Severe"),
        });
        std::string error;
        auto warnings = parseNwsAlerts(features, error);
        QVERIFY2(warnings, error.c_str());
        QCOMPARE(warnings->size(), size_t(5));
        AlertSet set;
        set.replaceFeed("test", std::move(*warnings), noon);
        QCOMPARE(identifiers(set.at(latitude, longitude, noon)), expected);
    }

    // A warning that expires while shown leaves at its time, without a poll.
    void expiryWhileShown()
    {
        std::string error;
        auto warnings = parseNwsAlerts(
            collection({geoJsonFeature("short",
                                       R"({"type":"Polygon","coordinates":[)" + square(10, 10, 11, 11) + "]}",
                                       "Severe", "2024-05-01T13:00:00Z")}),
            error);
        QVERIFY(warnings);
        AlertSet set;
        set.replaceFeed("test", std::move(*warnings), noon);
        QCOMPARE(set.at(10.5, 10.5, at("2024-05-01T12:59:59Z")).size(), size_t(1));
        QVERIFY(set.at(10.5, 10.5, at("2024-05-01T13:00:00Z")).empty());
        QVERIFY(set.active(at("2024-05-01T13:00:00Z")).empty());
        QVERIFY(set.memoryBytes() > 0);
    }

    // A source that is down, errs or talks nonsense leaves its warnings shown and the others going.
    void failingSource_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<bool>("down");
        QTest::newRow("down") << 200 << std::string() << true;
        QTest::newRow("server error") << 503 << std::string("busy") << false;
        QTest::newRow("garbage") << 200 << std::string("<feed><entry>\x01\xff") << false;
        QTest::newRow("not a feed") << 200 << std::string("<html><body>Maintenance</body></html>") << false;
    }

    void failingSource()
    {
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(bool, down);
        LogCapture log;
        auto failing = std::make_unique<StandIn>();
        StandIn other;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(
            std::make_unique<MeteoAlarmSource>(access(*failing), std::vector<std::string>{"austria"}, 300s));
        sources.push_back(std::make_unique<NwsSource>(access(other), 300s));
        AlertPollers pollers(set, std::move(sources));
        const auto inUs = R"({"type":"Polygon","coordinates":[)" + square(10, 10, 11, 11) + "]}";
        failing->serve("/feeds/meteoalarm-legacy-atom-austria", {200, atomFeed({{"AT-1"}})});
        other.serve("/alerts/active", {200, collection({geoJsonFeature("US-1", inUs, "Minor")})});
        pollers.pollOnce(0, noon);
        pollers.pollOnce(1, noon);

        if (down)
            failing.reset();
        else
            failing->serve("/feeds/meteoalarm-legacy-atom-austria", {status, body});
        other.serve("/alerts/active", {200, collection({geoJsonFeature("US-1", inUs, "Minor"),
                                                        geoJsonFeature("US-2", inUs, "Severe")})});
        pollers.pollOnce(0, noon);
        pollers.pollOnce(1, noon);
        QCOMPARE(identifiers(set.at(48.2, 16.37, noon)), std::vector<std::string>{"AT-1"});
        QCOMPARE(identifiers(set.at(10.5, 10.5, noon)), (std::vector<std::string>{"US-2", "US-1"}));
        QVERIFY(log.contains("warnings from meteoalarm (austria) not read"));
    }

    // A source that stalls holds up its own poll only: another source's poll goes through meanwhile,
    // and the stalled one ends at its time-out with what it showed kept.
    void slowSource()
    {
        LogCapture log;
        StandIn slow;
        StandIn other;
        AlertSet set;
        std::vector<std::unique_ptr<AlertSource>> sources;
        sources.push_back(std::make_unique<MeteoAlarmSource>(access(slow, 500ms),
                                                             std::vector<std::string>{"austria"}, 300s));
        sources.push_back(std::make_unique<NwsSource>(access(other), 300s));
        AlertPollers pollers(set, std::move(sources));
        slow.serve("/feeds/meteoalarm-legacy-atom-austria", {200, atomFeed({{"AT-1"}})});
        pollers.pollOnce(0, noon);

        slow.hold();
        std::thread stalled([&] { pollers.pollOnce(0, noon); });
        QTRY_VERIFY(slow.count("/feeds/meteoalarm-legacy-atom-austria") == 2);
        other.serve("/alerts/active",
                    {200, collection({geoJsonFeature(
                              "US-1", R"({"type":"Polygon","coordinates":[)" + square(10, 10, 11, 11) + "]}",
                              "Minor")})});
        pollers.pollOnce(1, noon);
        QCOMPARE(identifiers(set.at(10.5, 10.5, noon)), std::vector<std::string>{"US-1"});
        stalled.join();
        slow.release();
        QCOMPARE(identifiers(set.at(48.2, 16.37, noon)), std::vector<std::string>{"AT-1"});
        QVERIFY(log.contains("warnings from meteoalarm (austria) not read"));
    }

    // The endpoint over HTTP: the place's warnings in the asker's language, English else, every
    // text made visible; a malformed position is error 2.
    void endpoint_data()
    {
        QTest::addColumn<std::string>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("headline");
        QTest::newRow("German") << std::string("v1=48.2&v2=16.37&v4=de-AT") << 200
                                << std::string("Gelbe Windwarnung");
        QTest::newRow("French, so English")
            << std::string("v1=48.2&v2=16.37&v4=fr") << 200 << std::string("Yellow wind warning");
        QTest::newRow("elsewhere") << std::string("v1=40&v2=16.37&v4=de") << 200 << std::string();
        QTest::newRow("no longitude") << std::string("v1=48.2&v4=de") << 400 << std::string();
        QTest::newRow("latitude off the earth") << std::string("v1=91&v2=16.37") << 400 << std::string();
        QTest::newRow("not a number") << std::string("v1=nan&v2=16.37") << 400 << std::string();
    }

    void endpoint()
    {
        QFETCH(std::string, query);
        QFETCH(int, status);
        QFETCH(std::string, headline);
        CapMessage message{"AT-1"};
        message.expires = "2200-01-01T00:00:00Z";
        std::string error;
        auto warning = parseCap(capXml(message), error);
        QVERIFY(warning);
        // The bidirectional override, as a source might send it.
        warning->texts[1].headline = "Yellow wind \xe2\x80\xaewarning";
        warning->source = "meteoalarm";
        AlertSet set;
        std::vector<Warning> warnings;
        warnings.push_back(std::move(*warning));
        set.replaceFeed("test", std::move(warnings), noon);

        HttpServer server;
        addAlertRoutes(server, set);
        const int port = server.bindAndListen("127.0.0.1", 0);
        std::thread thread([&] { server.run(); });
        while (!server.isRunning())
            std::this_thread::yield();
        const auto response = test::rawGet(port, "/api/0.5/alerts?" + query);
        server.stop();
        thread.join();

        QCOMPARE(response.status, status);
        const auto json = nlohmann::json::parse(response.body, nullptr, false);
        if (status != 200) {
            QCOMPARE(json.value("error", -1), 2);
            return;
        }
        const auto &shown = json["data"]["warnings"];
        QCOMPARE(shown.size(), size_t(headline.empty() ? 0 : 1));
        if (headline.empty())
            return;
        QCOMPARE(shown[0]["headline"].get<std::string>(), headline);
        QCOMPARE(shown[0]["severity"].get<std::string>(), std::string("Moderate"));
        QCOMPARE(shown[0]["issuer"].get<std::string>(), std::string("GeoSphere Austria"));
        QCOMPARE(shown[0]["onset"].get<std::string>(), std::string("2024-05-01T08:00:00Z"));
        QCOMPARE(shown[0]["expires"].get<std::string>(), std::string("2200-01-01T00:00:00Z"));
        QVERIFY(shown[0]["credit"].get<std::string>().find("MeteoAlarm") != std::string::npos);
        QCOMPARE(shown[0]["web"].get<std::string>(), std::string("https://warnings.example.at/w"));
    }

    void hostileGeoJson_data()
    {
        QTest::addColumn<std::string>("document");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<int>("polygons");
        const std::string ok = R"({"type":"Polygon","coordinates":[)" + square(10, 10, 11, 11) + "]}";
        QTest::newRow("well formed") << collection({geoJsonFeature("A", ok, "Minor")}) << 1 << 1;
        QTest::newRow("not JSON") << std::string("<xml/>") << -1 << 0;
        QTest::newRow("no features") << std::string(R"({"type":"FeatureCollection"})") << -1 << 0;
        QTest::newRow("nested deep") << std::string(R"({"features":)") + std::string(100000, '[') << -1 << 0;
        QTest::newRow("longitude off the earth")
            << collection({geoJsonFeature(
                   "A", R"({"type":"Polygon","coordinates":[)" + square(170, 10, 190, 11) + "]}", "Minor")})
            << 1 << 0;
        QTest::newRow("coordinates of the wrong type")
            << collection({geoJsonFeature(
                   "A", R"({"type":"Polygon","coordinates":[[["a","b"],[1,2],[3,4]]]})", "Minor")})
            << 1 << 0;
        QTest::newRow("a test message")
            << collection({geoJsonFeature("A", ok, "Minor")
                               .replace(geoJsonFeature("A", ok, "Minor").find("\"messageType\""), 0,
                                        "\"status\":\"Test\",")})
            << 0 << 0;
        QTest::newRow("point geometry")
            << collection({geoJsonFeature("A", R"({"type":"Point","coordinates":[1,2]})", "Minor")}) << 1
            << 0;
        QTest::newRow("feature without id")
            << collection({std::string(R"({"type":"Feature","properties":{"sent":"x"}})"),
                           geoJsonFeature("A", ok, "Minor")})
            << 1 << 1;
    }

    void hostileGeoJson()
    {
        QFETCH(std::string, document);
        QFETCH(int, warnings);
        QFETCH(int, polygons);
        std::string error;
        auto read = parseNwsAlerts(document, error);
        QCOMPARE(read ? int(read->size()) : -1, warnings);
        if (read && !read->empty())
            QCOMPARE(int(read->front().areas.at(0).polygons.size()), polygons);
    }
};

QTEST_APPLESS_MAIN(TestServerAlerts)
#include "tst_server_alerts.moc"

// Official warnings in a fleet: two instances against one real redis-server and one stand-in source
// on 127.0.0.1 poll it once per interval between them, both answer its warnings, the other takes
// over when the poller goes, each polls alone while Redis is away, and a hostile shared state is
// ignored.
#include "EngineFixtures.h"
#include "ServerTestSupport.h"
#include "alerts/AlertSet.h"
#include "alerts/Pollers.h"
#include "alerts/SharedPolls.h"
#include "core/ServiceLog.h"

#include <QTest>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace nimbara::server;
using namespace nimbara::server::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

const AlertTime noon = *parseAlertTime("2024-05-01T12:00:00Z");

// The US service's "alerts/active", counting its requests.
class StandIn
{
public:
    StandIn()
    {
        server.Get("/alerts/active", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard lock(mutex);
            ++polls;
            response.set_content(body, "application/geo+json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~StandIn()
    {
        server.stop();
        thread.join();
    }
    void serve(const std::string &headline)
    {
        std::lock_guard lock(mutex);
        body =
            R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Polygon",)"
            R"("coordinates":[[[-100,30],[-99,30],[-99,31],[-100,31],[-100,30]]]},"properties":{"id":"US-1",)"
            R"("sender":"w-nws.webmaster@noaa.gov","senderName":"NWS Test","sent":"2024-05-01T09:00:00-05:00",)"
            R"("expires":"2024-05-02T00:00:00Z","messageType":"Alert","severity":"Severe","event":"Flood Warning",)"
            R"("headline":")" +
            headline + R"(","areaDesc":"Test","references":[]}}]})";
    }
    int count() const
    {
        std::lock_guard lock(mutex);
        return polls;
    }
    SourceAccess access() const
    {
        return {"http://127.0.0.1:" + std::to_string(port), "nimbara-weatherd/test ops@example.org", 5000ms};
    }

private:
    httplib::Server server;
    mutable std::mutex mutex;
    std::string body;
    int polls = 0;
    int port = 0;
    std::thread thread;
};

// Redis tried again when the test says so, not by the clock.
RedisOptions retriedByTheTest()
{
    RedisOptions options;
    options.retryInterval = std::chrono::hours(1);
    return options;
}

// One instance of the fleet: its own Redis connections, set and source.
struct Instance
{
    Instance(const RedisServer &redisServer, const StandIn &standIn)
        : redis(*RedisAddress::parse(redisServer.url(), ignored), retriedByTheTest())
        , source(standIn.access(), 60s)
        , polls(std::make_unique<SharedPolls>(redis, set))
    {}
    void turn(AlertTime now) { polls->turn(source, now); }
    std::string shown(AlertTime now) const
    {
        auto warnings = set.at(30.5, -99.5, now);
        return warnings.size() == 1 ? warnings[0]->textFor("en").headline : std::to_string(warnings.size());
    }

    std::string ignored;
    RedisClient redis;
    AlertSet set;
    NwsSource source;
    std::unique_ptr<SharedPolls> polls;
};

} // namespace

class TestServerAlertFleet : public QObject
{
    Q_OBJECT

private slots:
    // One poll per interval between the two, both answering what it read; when the poller goes,
    // the other takes over, but not before the interval since the last poll has passed.
    void onePollForTheFleet()
    {
        RedisServer redisServer;
        StandIn standIn;
        standIn.serve("Flood 1");
        Instance a(redisServer, standIn), b(redisServer, standIn);

        a.turn(noon);
        b.turn(noon);
        QCOMPARE(standIn.count(), 1);
        QVERIFY(a.polls->holds("nws") && !b.polls->holds("nws"));
        QCOMPARE(a.shown(noon), std::string("Flood 1"));
        QCOMPARE(b.shown(noon), std::string("Flood 1"));

        // Between polls both only look; then one polls and the other takes what it read.
        for (auto now : {noon + 30s, noon + 59s}) {
            a.turn(now);
            b.turn(now);
        }
        QCOMPARE(standIn.count(), 1);
        standIn.serve("Flood 2");
        b.turn(noon + 60s);
        a.turn(noon + 60s);
        b.turn(noon + 61s);
        QCOMPARE(standIn.count(), 2);
        QCOMPARE(b.shown(noon + 61s), std::string("Flood 2"));

        // The poller stops: it frees the lease, and the other polls once the interval is over.
        a.polls.reset();
        b.turn(noon + 90s);
        QVERIFY(b.polls->holds("nws"));
        QCOMPARE(standIn.count(), 2);
        standIn.serve("Flood 3");
        b.turn(noon + 120s);
        QCOMPARE(standIn.count(), 3);
        QCOMPARE(b.shown(noon + 120s), std::string("Flood 3"));

        // A newcomer taking the freed lease at its first turn reads the last poll's time from Redis
        // and does not poll early.
        b.polls.reset();
        Instance c(redisServer, standIn);
        c.turn(noon + 150s);
        QVERIFY(c.polls->holds("nws"));
        QCOMPARE(c.shown(noon + 150s), std::string("Flood 3"));
        QCOMPARE(standIn.count(), 3);
        c.turn(noon + 180s);
        QCOMPARE(standIn.count(), 4);

        // A poller that dies keeps its lease until it lapses (here, taken away); until then the
        // others only read.
        c.polls.reset();
        redisServer.command({"SET", "nimbara:alerts:lease:nws", "someone gone"});
        Instance d(redisServer, standIn);
        d.turn(noon + 240s);
        QVERIFY(!d.polls->holds("nws"));
        QCOMPARE(standIn.count(), 4);
        redisServer.command({"DEL", "nimbara:alerts:lease:nws"});
        d.turn(noon + 241s);
        QVERIFY(d.polls->holds("nws"));
        QCOMPARE(standIn.count(), 5);
    }

    // While Redis is away each instance polls on its own interval, and says so once; when it is
    // back, one polls for both again.
    void redisAwayEachPollsAlone()
    {
        RedisServer redisServer;
        StandIn standIn;
        standIn.serve("Flood 1");
        Instance a(redisServer, standIn), b(redisServer, standIn);
        a.turn(noon);
        b.turn(noon);
        QCOMPARE(standIn.count(), 1);

        LogCapture log;
        redisServer.stop();
        standIn.serve("Flood 2");
        for (auto now : {noon + 60s, noon + 90s}) {
            a.turn(now);
            b.turn(now);
        }
        QCOMPARE(standIn.count(), 3);
        QCOMPARE(a.shown(noon + 90s), std::string("Flood 2"));
        QCOMPARE(b.shown(noon + 90s), std::string("Flood 2"));
        const auto lines = log.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const std::string &line) {
                                   return line.find("Redis unavailable, each source is polled") !=
                                          std::string::npos;
                               }),
                 2); // one per instance

        QVERIFY(redisServer.start());
        QVERIFY(a.redis.retryNow() && b.redis.retryNow());
        for (auto now : {noon + 120s, noon + 121s, noon + 180s, noon + 181s}) {
            a.turn(now);
            b.turn(now);
        }
        QCOMPARE(standIn.count(), 5);
    }

    void hostileStateIgnored_data()
    {
        QTest::addColumn<std::string>("stamp");
        QTest::addColumn<std::string>("chunk");
        QTest::newRow("stamp unreadable") << std::string("garbage") << std::string("{}");
        QTest::newRow("larger than the cap") << std::string("1714564800 40 20000000 ab") << std::string("{}");
        QTest::newRow("chunks too few for its bytes")
            << std::string("1714564800 1 600000 ab") << std::string("{}");
        QTest::newRow("not JSON") << std::string("1714564800 1 5 ab") << std::string("[[[[[");
        QTest::newRow("bytes not as announced") << std::string("1714564800 1 9 ab") << std::string("{}");
        QTest::newRow("nested too deep")
            << std::string("1714564800 1 80 ab") << std::string(40, '[') + std::string(40, ']');
    }

    // Whatever another writer of the same Redis put there is read within bounds, and what cannot be
    // read leaves what this instance shows as it was; a warning without readable texts is left out.
    void hostileStateIgnored()
    {
        QFETCH(std::string, stamp);
        QFETCH(std::string, chunk);
        RedisServer redisServer;
        StandIn standIn;
        standIn.serve("Flood 1");
        Instance a(redisServer, standIn), b(redisServer, standIn);
        a.turn(noon);
        b.turn(noon);
        QCOMPARE(b.shown(noon), std::string("Flood 1"));

        redisServer.command({"SET", "nimbara:alerts:stamp:nws", stamp});
        redisServer.command({"SET", "nimbara:alerts:state:nws:ab:0", chunk});
        b.turn(noon + 10s);
        QCOMPARE(b.shown(noon + 10s), std::string("Flood 1"));
        QVERIFY(b.redis.available());
    }

    // A poll time still to come in the shared state does not hold this instance's polls back.
    void futurePollTimeIgnored()
    {
        RedisServer redisServer;
        StandIn standIn;
        standIn.serve("Flood 1");
        Instance b(redisServer, standIn);
        redisServer.command({"SET", "nimbara:alerts:stamp:nws", "99999999999 1 2 ab"});
        redisServer.command({"SET", "nimbara:alerts:state:nws:ab:0", "{}"});
        b.turn(noon);
        QVERIFY(b.polls->holds("nws"));
        QCOMPARE(standIn.count(), 1);
        QCOMPARE(b.shown(noon), std::string("Flood 1"));
    }

    void hostileWarningsLeftOut()
    {
        RedisServer redisServer;
        StandIn standIn;
        standIn.serve("Flood 1");
        Instance b(redisServer, standIn);
        const std::string state =
            R"({"nws":[{"identifier":"X","sent":1,"type":0,"severity":9,"texts":[["en","e","h","d","i","","s"]]},)"
            R"({"identifier":"Y","sent":1,"type":0,"severity":3,"texts":[]},)"
            R"({"identifier":"Z","sent":1,"type":0,"severity":3,"texts":[["en","e","Flood Z","d","i","javascript:x","s"]],)"
            R"("areas":[{"polygons":[[[[-100,30],[-99,30],[-99,31],[-100,31]]],[[[0,0],[500,0],[1,1]]]]}]}]})";
        redisServer.command(
            {"SET", "nimbara:alerts:stamp:nws", "1714564800 1 " + std::to_string(state.size()) + " ab"});
        redisServer.command({"SET", "nimbara:alerts:state:nws:ab:0", state});
        b.turn(noon);
        QCOMPARE(b.shown(noon), std::string("Flood Z"));
        const auto shown = b.set.at(30.5, -99.5, noon);
        QCOMPARE(shown[0]->areas.at(0).polygons.size(), size_t(1));
        QVERIFY(shown[0]->texts.at(0).web.empty());
        QCOMPARE(b.set.active(noon).size(), size_t(1));
        // No one held the lease, so this instance took it, but the state's poll is recent enough.
        QVERIFY(b.polls->holds("nws"));
        QCOMPARE(standIn.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerAlertFleet)
#include "tst_server_alertfleet.moc"

// Fair place requests over the real cities table: a client over its budget of searches or lookups
// is refused (429, error 4, Retry-After) while every other client is answered, and the two-letter
// searches are answered from the ones kept ready, exactly as the search itself answers them.

#include "PlaceServer.h"
#include "ServerTestSupport.h"
#include "places/PlaceSearch.h"
#include "places/PlacesService.h"
#include "places/RegionNames.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <atomic>
#include <thread>

using namespace nimbara::server;
using namespace nimbara::server::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

// One request on a new connection from a loopback address of the caller's choice.
RawResponse getFrom(int port, const char *from, std::string_view target)
{
    const int fd = connectLoopback(port, from);
    if (fd < 0)
        return {};
    sendAll(fd, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    auto response = parseResponse(readAll(fd));
    ::close(fd);
    return response;
}

// A budget of 10 at once and 10 a minute, on a clock that stands still: a spent budget stays spent.
std::unique_ptr<RateLimiter> tenAMinute()
{
    return std::make_unique<TokenBuckets>(Rate{10, 1min, 10},
                                          [] { return TokenBuckets::Clock::time_point(1h); });
}

} // namespace

class TestServerFairPlaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flood_refusedWhileBystanderIsAnswered();
    void limit_countsAnIPv6ClientByItsSlash64();
    void shortSearches_keyedByFoldedTextAndCatalogs_data();
    void shortSearches_keyedByFoldedTextAndCatalogs();
    void shortSearches_answerAsTheSearchDoes_data();
    void shortSearches_answerAsTheSearchDoes();
    void shortSearches_boundedInBytes();

private:
    std::unique_ptr<PlaceSearch> search;
    std::unique_ptr<PlaceNames> placeNames;
    std::unique_ptr<RegionNames> regionNames;
    std::unique_ptr<PlacesService> service;
};

void TestServerFairPlaces::initTestCase()
{
    search = std::make_unique<PlaceSearch>(NIMBARA_TEST_CITIES);
    placeNames = std::make_unique<PlaceNames>("/usr/share/locale");
    regionNames = std::make_unique<RegionNames>("/usr/share/iso-codes/json", "/usr/share/locale");
    service = std::make_unique<PlacesService>(
        search.get(), PlaceSources{nullptr, placeNames.get(), regionNames.get(), nullptr});
}

void TestServerFairPlaces::flood_refusedWhileBystanderIsAnswered()
{
    PlaceLimits limits;
    limits.searchesPerClient = tenAMinute();
    limits.locatesPerClient = tenAMinute();
    PlaceServer server(*service, nullptr, std::move(limits));
    QVERIFY(server.port > 0);

    // The flooder: 127.0.0.1 on two kept-alive connections, one searching, one locating, as fast as
    // it is answered; meanwhile the bystander asks from 127.0.0.2, one connection per request.
    struct Flood
    {
        std::string target;
        int answered = 0;
        int refused = 0;
        int refusedAsTold = 0; // 429 with error 4 and Retry-After
        int other = 0;
    };
    std::vector<Flood> floods{{"/api/0.5/places?&q=ma&v4=en"}, {"/api/0.5/locate?&v4=en"}};
    std::atomic<bool> started{false};
    std::vector<std::thread> flooders;
    for (auto &flood : floods) {
        flooders.emplace_back([&flood, &started, port = server.port] {
            const int fd = connectLoopback(port, "127.0.0.1");
            started = true;
            for (int i = 0; i < 60 && fd >= 0; ++i) {
                sendAll(fd, "GET " + flood.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                const auto response = readResponse(fd);
                if (response.status == 200) {
                    ++flood.answered;
                } else if (response.status == 429) {
                    ++flood.refused;
                    // 10 a minute: the next token in 6 s.
                    flood.refusedAsTold += response.head.find("\r\nRetry-After: 6") != std::string::npos &&
                                           response.body == R"({"status":"error","error":4})";
                } else {
                    ++flood.other;
                }
            }
            ::close(fd);
        });
    }
    while (!started)
        std::this_thread::yield();
    std::vector<RawResponse> bystander;
    for (const char *text : {"ma", "ber", "par", "zu", "mos", "lon", "wien", "ma", "rom", "os"})
        bystander.push_back(
            getFrom(server.port, "127.0.0.2", "/api/0.5/places?&q=" + std::string(text) + "&v4=en"));
    for (int i = 0; i < 10; ++i)
        bystander.push_back(getFrom(server.port, "127.0.0.2", "/api/0.5/locate?&v4=en"));
    for (auto &flooder : flooders)
        flooder.join();

    for (const auto &flood : floods) {
        QCOMPARE(flood.answered, 10);
        QCOMPARE(flood.refused, 50);
        QCOMPARE(flood.refusedAsTold, 50);
        QCOMPARE(flood.other, 0);
    }
    for (size_t i = 0; i < bystander.size(); ++i) {
        QCOMPARE(bystander[i].status, 200);
        // A search finds places; a lookup from a loopback address is answered that it cannot tell.
        const auto body = nlohmann::json::parse(bystander[i].body);
        QCOMPARE(QByteArray::fromStdString(body.value("status", "")), QByteArray(i < 10 ? "ok" : "error"));
    }
    QCOMPARE(server.fair.refusals().searchesPerClient.get(), uint64_t(50));
    QCOMPARE(server.fair.refusals().locatesPerClient.get(), uint64_t(50));
}

void TestServerFairPlaces::limit_countsAnIPv6ClientByItsSlash64()
{
    PlaceLimits limits;
    limits.locatesPerClient = tenAMinute();
    FairPlaces fair(*service, std::move(limits));
    // One host holds a whole /64: a new address for every request buys it nothing.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(fair.locate("&v4=en", "2001:db8:1:2::" + std::to_string(i + 1)).status, 200);
    QCOMPARE(fair.locate("&v4=en", "2001:db8:1:2:ffff:ffff:ffff:ffff").status, 429);
    QCOMPARE(fair.locate("&v4=en", "2001:db8:1:3::1").status, 200);
}

void TestServerFairPlaces::shortSearches_keyedByFoldedTextAndCatalogs_data()
{
    QTest::addColumn<std::string>("query");
    QTest::addColumn<std::string>("key"); // empty: none, the search answers for itself

    QTest::newRow("two letters") << std::string("&q=ma&v4=en") << std::string("ma\nen");
    QTest::newRow("as folded") << std::string("&q=M%C3%A1&v4=de-DE") << std::string("ma\nde_DE\nde");
    QTest::newRow("Cyrillic") << std::string("&q=%D0%9C%D0%BE&v4=ru") << std::string("мо\nru");
    QTest::newRow("no language") << std::string("&q=ma") << std::string("ma");
    QTest::newRow("a tag that names no catalog") << std::string("&q=ma&v4=%3Cscript%3E") << std::string("ma");
    QTest::newRow("three letters") << std::string("&q=mar&v4=en") << std::string();
    QTest::newRow("one letter") << std::string("&q=m&v4=en") << std::string();
    QTest::newRow("a broken escape") << std::string("&q=m%C&v4=en") << std::string();
    QTest::newRow("over 100 characters before folding")
        << std::string("&q=") + std::string(99, '-') + "ma&v4=en" << std::string();
}

void TestServerFairPlaces::shortSearches_keyedByFoldedTextAndCatalogs()
{
    QFETCH(std::string, query);
    QFETCH(std::string, key);
    const auto found = ShortSearches::keyOf(query);
    QCOMPARE(QByteArray::fromStdString(found.value_or("")), QByteArray::fromStdString(key));
}

void TestServerFairPlaces::shortSearches_answerAsTheSearchDoes_data()
{
    QTest::addColumn<std::string>("query");
    QTest::newRow("two letters") << std::string("&q=ma&v4=en");
    QTest::newRow("capitals, the same text folded") << std::string("&q=MA&v4=en");
    QTest::newRow("in German") << std::string("&q=ma&v4=de");
    QTest::newRow("Cyrillic, in Russian") << std::string("&q=%D0%BC%D0%BE&v4=ru");
    QTest::newRow("three letters") << std::string("&q=mar&v4=en");
    QTest::newRow("one letter") << std::string("&q=m&v4=en");
    QTest::newRow("over 100 characters") << std::string("&q=") + std::string(99, '-') + "ma&v4=en";
}

void TestServerFairPlaces::shortSearches_answerAsTheSearchDoes()
{
    QFETCH(std::string, query);
    PlacesService places(search.get(), PlaceSources{nullptr, placeNames.get(), regionNames.get(), nullptr});
    FairPlaces fair(places);
    const Reply direct = places.places(query);
    for (int time = 0; time < 2; ++time) { // ranked, then answered as kept
        const Reply reply = fair.places(query, "203.0.113.7");
        QCOMPARE(reply.status, direct.status);
        QCOMPARE(QByteArray::fromStdString(reply.body), QByteArray::fromStdString(direct.body));
    }
}

void TestServerFairPlaces::shortSearches_boundedInBytes()
{
    ShortSearches ready(100);
    ready.keep("ma\nen", std::string(40, 'a'));
    ready.keep("mo\nen", std::string(40, 'b'));
    QVERIFY(ready.find("ma\nen")); // now used last
    ready.keep("mi\nen", std::string(40, 'c'));
    QVERIFY(ready.bytes() <= 100);
    QVERIFY(ready.find("ma\nen"));
    QVERIFY(!ready.find("mo\nen")); // the one used longest ago went
    QVERIFY(ready.find("mi\nen"));
    ready.keep("xx\nen", std::string(200, 'x')); // larger than all: not kept
    QVERIFY(!ready.find("xx\nen"));
}

QTEST_GUILESS_MAIN(TestServerFairPlaces)
#include "tst_server_fairplaces.moc"

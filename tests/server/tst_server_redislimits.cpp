// The limits of a fleet in a real redis-server that the test starts itself: two limiters stand for
// two instances, each with its own Redis connections; with Redis stopped, or a stand-in answering
// nonsense where Redis should be, each holds its limits in process, and shares them again once Redis
// is back.

#include "EngineFixtures.h"
#include "ServerTestSupport.h"
#include "core/Fingerprint.h"
#include "core/ServiceLog.h"
#include "limits/RedisRateLimiter.h"
#include "redis/RedisClient.h"

#include <QTest>

using namespace nimbara::server;
using namespace nimbara::server::test;
using namespace std::chrono_literals;

namespace {

// One instance as far as the limits go: its own Redis connections and one limiter, on the test's
// clock (the buckets in Redis) and a still one (its own buckets).
struct Instance
{
    Instance(const RedisServer &server, Rate rate, std::atomic<long long> &milliseconds)
        : redis(*RedisAddress::parse(server.url(), error), redisOptions())
        , limiter(
              redis, "feedback-per-client", rate,
              [&milliseconds] {
                  return std::chrono::system_clock::time_point(
                      std::chrono::milliseconds(milliseconds.load()));
              },
              [] { return TokenBuckets::Clock::time_point(1h); })
    {}

    static RedisOptions redisOptions()
    {
        RedisOptions options;
        options.retryInterval = 1h; // the tests call retryNow()
        return options;
    }

    // How many of n takes for a key succeed.
    int take(int n, std::string_view key = "203.0.113.7")
    {
        int taken = 0;
        for (int i = 0; i < n; ++i)
            taken += limiter.tryTake(key);
        return taken;
    }

    std::string error;
    RedisClient redis;
    RedisRateLimiter limiter;
};

// What stands where Redis should be, by the name of a test row.
StandInRedis::AnswerFor nonsenseNamed(const QByteArray &name)
{
    using Answer = StandInRedis::Answer;
    if (name == ":1 to everything")
        return StandInRedis::always(":1\r\n");
    if (name == ":1 to all but PING")
        return StandInRedis::pongThen(Answer{":1\r\n"});
    if (name == "2^31 elements")
        return StandInRedis::pongThen(Answer{"*2147483648\r\n"});
    if (name == "2^31 - 1 elements")
        return StandInRedis::pongThen(Answer{"*2147483647\r\n"});
    if (name == "a string where numbers belong")
        return StandInRedis::pongThen(Answer{"*2\r\n$1\r\n1\r\n$1\r\n0\r\n"});
    if (name == "a wait that makes no sense")
        return StandInRedis::pongThen(Answer{"*2\r\n:0\r\n:99999999\r\n"});
    // A long answer a byte every 20 ms: live all the time, done after seconds.
    return StandInRedis::pongThen(Answer{"$100\r\n" + std::string(100, 'x') + "\r\n", 20ms});
}

} // namespace

class TestServerRedisLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twoInstances_shareOneBudget();
    void budget_refillsAtTheRatesPace();
    void keys_boundedDigestsWithATimeToLive();
    void redisDown_limitsHoldInProcessThenSharedAgain();
    void executable_feedbackLimitHoldsAcrossInstances();
    void nonsenseRedis_limitsHoldInProcess_data();
    void nonsenseRedis_limitsHoldInProcess();
    void executable_nonsenseRedis_answersFromItsFallback_data();
    void executable_nonsenseRedis_answersFromItsFallback();

private:
    std::unique_ptr<RedisServer> server;
    std::atomic<long long> milliseconds{1714521600000};
    // 10 an hour, 3 at once: the feedback's default.
    const Rate rate{10, 3600s, 3};
    std::unique_ptr<Instance> first;
    std::unique_ptr<Instance> second;
};

void TestServerRedisLimits::initTestCase()
{
    server = std::make_unique<RedisServer>();
    QVERIFY(server->isRunning());
}

void TestServerRedisLimits::init()
{
    if (!server->isRunning())
        QVERIFY(server->start());
    QCOMPARE(server->command({"FLUSHALL"}), std::string("OK"));
    first = std::make_unique<Instance>(*server, rate, milliseconds);
    second = std::make_unique<Instance>(*server, rate, milliseconds);
}

void TestServerRedisLimits::cleanup()
{
    first.reset();
    second.reset();
}

void TestServerRedisLimits::twoInstances_shareOneBudget()
{
    QCOMPARE(first->take(2), 2);
    QCOMPARE(second->take(5), 1); // the burst of 3 is the fleet's, not each instance's
    QCOMPARE(first->take(1), 0);
    // Another client has a budget of its own.
    QCOMPARE(second->take(5, "198.51.100.1"), 3);
}

void TestServerRedisLimits::budget_refillsAtTheRatesPace()
{
    QCOMPARE(first->take(5), 3);
    // A refusal says when the next token is there: 10 an hour, a token every 360 s.
    QCOMPARE(second->limiter.take("203.0.113.7").retryAfter, 360'000ms);
    milliseconds += 359'000;
    QCOMPARE(second->limiter.take("203.0.113.7").retryAfter, 1'000ms);
    QCOMPARE(second->take(1), 0);
    milliseconds += 1'000;
    QCOMPARE(second->take(2), 1);
    milliseconds += 10 * 3600'000; // a long quiet time fills no more than the burst
    QCOMPARE(first->take(5), 3);
}

void TestServerRedisLimits::keys_boundedDigestsWithATimeToLive()
{
    // Whatever a client's key holds, Redis sees a fixed-size digest under the limiter's name.
    const std::string hostile = "1.2.3.4\r\nFLUSHALL\r\n*1\r\n$4\r\nQUIT " + std::string(10000, 'x');
    QCOMPARE(first->take(1, hostile), 1);
    QCOMPARE(first->take(1, "203.0.113.7"), 1);
    const std::string key = first->limiter.keyOf(hostile);
    QCOMPARE(key.size(), std::string("nimbara:limit:feedback-per-client:").size() + 32);
    QVERIFY(key.starts_with("nimbara:limit:feedback-per-client:"));
    QCOMPARE(server->command({"DBSIZE"}), std::string("2"));
    QCOMPARE(server->command({"EXISTS", key}), std::string("1"));
    // Gone once it would be full again: 3 tokens at 10 an hour is 1,080 s.
    const auto ttl = std::stoll(server->command({"PTTL", key}));
    QVERIFY2(ttl > 1'000'000 && ttl <= 1'081'000, std::to_string(ttl).c_str());
}

void TestServerRedisLimits::redisDown_limitsHoldInProcessThenSharedAgain()
{
    QCOMPARE(first->take(1), 1);
    LogCapture log;
    server->stop();
    // Each instance holds the limit on its own: its own burst, no more.
    QCOMPARE(first->take(5), 3);
    QCOMPARE(second->take(5), 3);
    QVERIFY(!first->redis.available());
    QVERIFY(!second->redis.available());

    QVERIFY(server->start());
    QVERIFY(first->redis.retryNow());
    QVERIFY(second->redis.retryNow());
    QCOMPARE(first->take(2), 2); // the restarted Redis has a fresh budget, shared again
    QCOMPARE(second->take(5), 1);

    int down = 0;
    int back = 0;
    for (const auto &line : log.lines()) {
        down += line.find("unavailable") != std::string::npos;
        back += line.find("available again") != std::string::npos;
    }
    QCOMPARE(down, 2); // once for each instance, each way
    QCOMPARE(back, 2);
}

void TestServerRedisLimits::executable_feedbackLimitHoldsAcrossInstances()
{
    const QStringList options{QStringLiteral("--cache"),
                              QString::fromStdString(server->url()),
                              QStringLiteral("--feedback-per-client"),
                              QStringLiteral("2"),
                              QStringLiteral("--feedback-burst"),
                              QStringLiteral("2"),
                              QStringLiteral("--no-access-log")};
    TwoInstances fleet(QStringLiteral(NIMBARA_WEATHERD), options);
    QVERIFY2(fleet.started(), fleet.one.log() + fleet.two.log());
    auto &one = fleet.one;
    auto &two = fleet.two;
    const std::string form = "&v1=Ann&v2=1.0&v3=ann@example.org&v4=Hello";
    QCOMPARE(rawPost(one.port(), "/api/0.5/feedback?", form).status, 200);
    QCOMPARE(rawPost(two.port(), "/api/0.5/feedback?", form).status, 200);
    const auto over = rawPost(one.port(), "/api/0.5/feedback?", form);
    QCOMPARE(over.status, 429);
    QCOMPARE(over.body, std::string(R"({"status":"error","error":4})"));
    QCOMPARE(rawPost(two.port(), "/api/0.5/feedback?", form).status, 429);
    QVERIFY(one.stop());
    QVERIFY(two.stop());
}

void TestServerRedisLimits::nonsenseRedis_limitsHoldInProcess_data()
{
    QTest::addColumn<QByteArray>("standIn");
    for (const char *name :
         {":1 to everything", ":1 to all but PING", "2^31 elements", "2^31 - 1 elements",
          "a string where numbers belong", "a wait that makes no sense", "a byte at a time"})
        QTest::newRow(name) << QByteArray(name);
}

void TestServerRedisLimits::nonsenseRedis_limitsHoldInProcess()
{
    QFETCH(QByteArray, standIn);
    StandInRedis nonsense(nonsenseNamed(standIn));
    QVERIFY(nonsense.port() > 0);
    RedisOptions options = Instance::redisOptions();
    options.commandTimeout = 300ms;
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    const long long addressSpace = peakAddressSpaceKib(::getpid());
    std::string error;
    RedisClient redis(*RedisAddress::parse(nonsense.url(), error), options);
    RedisRateLimiter limiter(redis, "feedback-per-client", rate);
    int taken = 0;
    for (int i = 0; i < 5; ++i)
        taken += limiter.tryTake("203.0.113.7");
    // The burst of 3, kept in process, as when Redis is down; and Redis is not asked again.
    QCOMPARE(taken, 3);
    QVERIFY(!redis.available());
    // Every call ended by its deadline: no answer arriving slowly holds a caller longer.
    QVERIFY(std::chrono::steady_clock::now() - started < 5s);
    // Nothing was reserved for what a header announced (2^31 elements would be 16 GiB).
    QVERIFY(peakAddressSpaceKib(::getpid()) - addressSpace < 1024 * 1024);
    int down = 0;
    for (const auto &line : log.lines())
        down += line.find("unavailable (") != std::string::npos;
    QCOMPARE(down, 1);
}

void TestServerRedisLimits::executable_nonsenseRedis_answersFromItsFallback_data()
{
    QTest::addColumn<QByteArray>("standIn");
    for (const char *name : {":1 to everything", ":1 to all but PING", "2^31 elements", "2^31 - 1 elements"})
        QTest::newRow(name) << QByteArray(name);
}

void TestServerRedisLimits::executable_nonsenseRedis_answersFromItsFallback()
{
    QFETCH(QByteArray, standIn);
    StandInRedis nonsense(nonsenseNamed(standIn));
    FakeUpstream upstream;
    upstream.answer(200, openMeteoAnswer(17.2, 61));
    QTemporaryDir dir;
    WeatherdProcess weatherd(QStringLiteral(NIMBARA_WEATHERD),
                             {QStringLiteral("--cache"), QString::fromStdString(nonsense.url()),
                              QStringLiteral("--provider-url"), QString::fromStdString(upstream.url()),
                              QStringLiteral("--second-provider-url"), QString(), QStringLiteral("--db"),
                              dir.filePath(QStringLiteral("weatherd.sqlite")),
                              QStringLiteral("--feedback-per-client"), QStringLiteral("2"),
                              QStringLiteral("--feedback-burst"), QStringLiteral("2")});
    QVERIFY2(weatherd.port() > 0, weatherd.log());

    // A new cell: answered from the upstream through the in-process cache, within the Redis
    // deadline and the fetch, far from the 15 s after which nginx would give up, and without
    // reserving what a header announced.
    const long long addressSpace = peakAddressSpaceKib(weatherd.pid());
    const int fd = connectLoopback(weatherd.port());
    sendAll(fd, "GET /api/0.5/gate?&v1=51.5074&v2=-0.1278&v3=auto&v4=en&v5=&v6=" +
                    fingerprint(NIMBARA_SERVER_VERSION) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto gate = readResponse(fd, 5s);
    ::close(fd);
    QCOMPARE(gate.status, 200);
    QVERIFY2(gate.body.find(R"("celsius":17)") != std::string::npos, gate.body.c_str());
    QVERIFY(peakAddressSpaceKib(weatherd.pid()) - addressSpace < 1024 * 1024);

    // Feedback holds its limit: 2 from this address, then 429.
    const std::string form = "&v1=Ann&v2=1.0&v3=ann@example.org&v4=Hello";
    QCOMPARE(rawPost(weatherd.port(), "/api/0.5/feedback?", form).status, 200);
    QCOMPARE(rawPost(weatherd.port(), "/api/0.5/feedback?", form).status, 200);
    QCOMPARE(rawPost(weatherd.port(), "/api/0.5/feedback?", form).status, 429);

    QCOMPARE(rawGet(weatherd.port(), "/check/").status, 200);
    QTRY_VERIFY2(weatherd.log().contains("unavailable ("), weatherd.log());
    QVERIFY2(weatherd.stop(), weatherd.log());
}

QTEST_GUILESS_MAIN(TestServerRedisLimits)
#include "tst_server_redislimits.moc"

// GeoClueSource against a GeoClue stand-in on a private system bus.
#include "GeoClueSource.h"
#include "GeoLocationSource.h"
#include "PrivateSystemBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QGeoPositionInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace nimbara;

class TestGeoClueSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void methods_followWhetherGeoClueAnswers();
    void hungGeoClue_theThreadGoesOn();
    void startUpdates_deliversTheFix();
    void requestUpdate_refusedAtOnce();

private:
    std::unique_ptr<GeoClueSource> makeSource(int answerTimeoutMs);

    std::unique_ptr<PrivateSystemBus> m_bus;
    std::unique_ptr<GeoClueStandIn> m_standIn;
};

void TestGeoClueSource::initTestCase()
{
    m_bus = std::make_unique<PrivateSystemBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
    QVERIFY(QDBusConnection::systemBus().isConnected());
}

void TestGeoClueSource::init()
{
    m_standIn = std::make_unique<GeoClueStandIn>(QStringLiteral(NIMBARA_GEOCLUE_STANDIN));
}

void TestGeoClueSource::cleanup()
{
    m_standIn.reset();
    QTRY_VERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.GeoClue2")));
}

std::unique_ptr<GeoClueSource> TestGeoClueSource::makeSource(int answerTimeoutMs)
{
    auto source = std::make_unique<GeoClueSource>(QDBusConnection::systemBus(), QStringLiteral("nimbara"));
    source->setAnswerTimeout(answerTimeoutMs);
    return source;
}

void TestGeoClueSource::methods_followWhetherGeoClueAnswers()
{
    auto source = makeSource(1000);
    QSignalSpy appeared(source.get(), &GeoClueSource::serviceAppeared);
    QCOMPARE(source->supportedPositioningMethods(), QGeoPositionInfoSource::NoPositioningMethods);
    QVERIFY(m_standIn->start({QStringLiteral("silent")}));
    QTRY_COMPARE(appeared.size(), 1);
    // Its manager answers even while it holds clients' requests.
    QTRY_COMPARE(source->supportedPositioningMethods(), QGeoPositionInfoSource::AllPositioningMethods);
    m_standIn->stop();
    QTRY_COMPARE(source->supportedPositioningMethods(), QGeoPositionInfoSource::NoPositioningMethods);
}

void TestGeoClueSource::hungGeoClue_theThreadGoesOn()
{
    // GeoClue owns its name and answers nothing: every question waits for D-Bus's time-out.
    QVERIFY(m_standIn->start({QStringLiteral("hang")}));
    constexpr int kAnswerTimeoutMs = 10'000;
    GeoLocationSource location(makeSource(kAnswerTimeoutMs).release());

    QElapsedTimer waited;
    waited.start();
    int ticks = 0;
    QTimer clock;
    clock.setInterval(10);
    connect(&clock, &QTimer::timeout, this, [&ticks] { ++ticks; });
    clock.start();
    std::optional<bool> enabled;
    // As the widget asks after a wake or the hourly refresh, from its event loop.
    QTimer::singleShot(0, this, [&] {
        location.recheckServices();
        enabled = location.locationServicesEnabled();
    });
    while (ticks < 20)
        QTest::qWait(10);

    QVERIFY2(waited.elapsed() < kAnswerTimeoutMs, "the thread waited for GeoClue");
    QVERIFY(enabled.has_value());
    QVERIFY(!*enabled);
}

void TestGeoClueSource::startUpdates_deliversTheFix()
{
    QVERIFY(
        m_standIn->start({QStringLiteral("answer"), QStringLiteral("-33.8688"), QStringLiteral("151.2093")}));
    auto source = makeSource(1000);
    QSignalSpy positions(source.get(), &QGeoPositionInfoSource::positionUpdated);
    QSignalSpy errors(source.get(), &QGeoPositionInfoSource::errorOccurred);
    source->startUpdates();
    QTRY_VERIFY(!positions.isEmpty());
    const auto fix = positions.first().first().value<QGeoPositionInfo>();
    QCOMPARE(fix.coordinate(), QGeoCoordinate(-33.8688, 151.2093));
    QCOMPARE(fix.attribute(QGeoPositionInfo::HorizontalAccuracy), 25.0);
    // GeoClue's unknown altitude, speed and heading stay unknown.
    QCOMPARE(fix.coordinate().type(), QGeoCoordinate::Coordinate2D);
    QVERIFY(!fix.hasAttribute(QGeoPositionInfo::GroundSpeed));
    QVERIFY(!fix.hasAttribute(QGeoPositionInfo::Direction));
    QCOMPARE(source->lastKnownPosition().coordinate(), fix.coordinate());
    QCOMPARE(errors.size(), 0);
}

void TestGeoClueSource::requestUpdate_refusedAtOnce()
{
    QVERIFY(m_standIn->start({QStringLiteral("answer"), QStringLiteral("1"), QStringLiteral("2")}));
    auto source = makeSource(1000);
    QSignalSpy errors(source.get(), &QGeoPositionInfoSource::errorOccurred);
    source->requestUpdate(200);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(source->error(), QGeoPositionInfoSource::UnknownSourceError);
    // GeoClue was not asked for a client.
    QTest::qWait(100);
    QVERIFY(!m_standIn->output().contains("start "));
}

QTEST_GUILESS_MAIN(TestGeoClueSource)
#include "tst_geoclue_source.moc"

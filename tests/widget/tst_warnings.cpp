#include "FakeLocationSource.h"
#include "LoopbackServer.h"
#include "WXDesktopWindow.h"
#include "WXDesktopWindowUi.h"
#include "WarningMark.h"
#include "WarningSign.h"
#include "WidgetTestAccess.h"

#include "HttpRequest.h"
#include "WXWeather.h"
#include "Warnings.h"

#include <QAccessible>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<nimbara::Warning::Severity>)

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC);

QByteArray warningJson(const QString &id, const QString &severity, const QString &headline,
                       const QString &expires = QStringLiteral("2026-12-13T06:00:00Z"))
{
    return QString::fromUtf8(
               R"({"id":"%1","severity":"%2","urgency":"expected","certainty":"likely",)"
               R"("event":"Wind","headline":"%3","description":"Gusts.","instruction":"Stay in.",)"
               R"("issuer":"Met Office","area":"London","sent":"2026-12-12T08:00:00Z",)"
               R"("onset":"2026-12-12T12:00:00Z","expires":"%4","language":"en",)"
               R"("web":"https://example.org/w","credit":"MeteoAlarm"})")
        .arg(id, severity, headline, expires)
        .toUtf8();
}

// One body that is both a weather answer and an alerts answer: the loopback server has one reply.
QByteArray answerWith(const QList<QByteArray> &warnings)
{
    return R"({"status":"ok","data":{"temp":70,"celsius":21,"condition":"rain","location":"london","warnings":[)" +
           warnings.join(',') + "]}}";
}

int alertsRequests(const LoopbackServer &server)
{
    int count = 0;
    for (const auto &request : server.requests())
        count += request.requestLine.startsWith("GET /api/0.5/alerts?");
    return count;
}

} // namespace

class TestWarnings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void answer_data();
    void answer();
    void mark_data();
    void mark();
    void askedAfterTheWeatherAndAtMostEveryFiveMinutes();
    void failedAsk_keepsWhatIsShown_data();
    void failedAsk_keepsWhatIsShown();
    void expiredWarning_goesOnTheTick();
    void anotherPlace_dropsTheOldPlacesWarnings();

private:
    void setReply(const QByteArray &body) { m_server->setReply(LoopbackServer::answer(200, body)); }
    // Runs the check tick and waits for the warnings' request it starts to end.
    void tickAndSettle();

    QTemporaryDir m_home;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<WXDesktopWindow> m_window;
    QDateTime m_now;
};

void TestWarnings::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    m_server = std::make_unique<LoopbackServer>();
    WXWeather::setHostsForTesting(m_server->host(), m_server->host());
    WXWeather::setTimeoutForTesting(2000);
}

void TestWarnings::init()
{
    QSettings(QStringLiteral("Nimbara"), QStringLiteral("Nimbara")).clear();
    m_server->clear();
    m_now = kStart;
    m_window = std::make_unique<WXDesktopWindow>();
    m_window->locationManager = new FakeLocationSource(true, m_window.get());
    m_window->cachedLocation = QGeoCoordinate(51.5074, -0.1278);
    WidgetTestAccess::isConnected(*m_window) = [] {
        return true;
    };
    WidgetTestAccess::now(*m_window) = [this] {
        return m_now;
    };
}

void TestWarnings::cleanup()
{
    m_window.reset();
}

void TestWarnings::tickAndSettle()
{
    m_window->checkTick();
    // The request starts once the event loop is back.
    QCoreApplication::processEvents();
    QTRY_VERIFY(!WidgetTestAccess::warningsRequest(*m_window)->isRunning());
}

void TestWarnings::answer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("ids"); // in the order shown

    const QByteArray moderate =
        warningJson(QStringLiteral("a"), QStringLiteral("moderate"), QStringLiteral("A"));
    const QByteArray extreme =
        warningJson(QStringLiteral("b"), QStringLiteral("extreme"), QStringLiteral("B"));
    QTest::newRow("most severe first")
        << answerWith({moderate, extreme}) << true << QStringList{u"b"_s, u"a"_s};
    QTest::newRow("none") << answerWith({}) << true << QStringList{};
    QTest::newRow("entry without id")
        << answerWith({R"({"severity":"severe","headline":"X"})", moderate}) << true << QStringList{u"a"_s};
    QTest::newRow("entry without any text")
        << answerWith({R"({"id":"x","severity":"severe"})"}) << true << QStringList{};
    QTest::newRow("entry not an object")
        << answerWith({"17", "\"x\"", moderate}) << true << QStringList{u"a"_s};
    QTest::newRow("error envelope") << QByteArray(R"({"status":"error","error":3})") << false
                                    << QStringList{};
    QTest::newRow("warnings not a list")
        << QByteArray(R"({"status":"ok","data":{"warnings":{}}})") << false << QStringList{};
    QTest::newRow("not JSON") << QByteArray("<html>502</html>") << false << QStringList{};
}

void TestWarnings::answer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    QFETCH(QStringList, ids);
    const auto warnings = warningsOfAnswer(body);
    QCOMPARE(warnings.has_value(), read);
    QStringList shown;
    for (const Warning &warning : warnings.value_or(Warnings{}))
        shown.append(warning.id);
    QCOMPARE(shown, ids);
}

void TestWarnings::mark_data()
{
    QTest::addColumn<QStringList>("severities");
    QTest::addColumn<QColor>("colour"); // invalid: no mark
    QTest::addColumn<QString>("headline");

    QTest::newRow("moderate: yellow") << QStringList{u"moderate"_s} << QColor(0xff, 0xd4, 0x00) << u"H0"_s;
    QTest::newRow("severe: orange") << QStringList{u"severe"_s} << QColor(0xff, 0x8c, 0x00) << u"H0"_s;
    QTest::newRow("extreme: red") << QStringList{u"extreme"_s} << QColor(0xd9, 0x1e, 0x18) << u"H0"_s;
    QTest::newRow("the highest of several")
        << QStringList{u"moderate"_s, u"extreme"_s, u"severe"_s} << QColor(0xd9, 0x1e, 0x18) << u"H1"_s;
    QTest::newRow("minor: no mark") << QStringList{u"minor"_s} << QColor() << QString();
    QTest::newRow("unknown: neutral") << QStringList{u"unknown"_s} << QColor(0x9e, 0x9e, 0x9e) << u"H0"_s;
    QTest::newRow("unknown beside minor: neutral")
        << QStringList{u"minor"_s, u"unknown"_s} << QColor(0x9e, 0x9e, 0x9e) << u"H1"_s;
    QTest::newRow("none") << QStringList{} << QColor() << QString();
}

void TestWarnings::mark()
{
    QFETCH(QStringList, severities);
    QFETCH(QColor, colour);
    QFETCH(QString, headline);
    QList<QByteArray> warnings;
    for (int i = 0; i < severities.size(); ++i)
        warnings.append(
            warningJson(QStringLiteral("id%1").arg(i), severities[i], QStringLiteral("H%1").arg(i)));
    setReply(answerWith(warnings));
    // The "celsius" setting was never written: the answer's other unit.
    const QString weatherLine = QStringLiteral("70°, RAIN");

    tickAndSettle();
    QCOMPARE(m_window->shownWeather().warnings().size(), severities.size());
    // The three lines say what they said without warnings.
    QCOMPARE(m_window->ui->title->text(), weatherLine);
    QCOMPARE(m_window->ui->subtitle->text(), QStringLiteral("LONDON"));
    WarningMark *mark = m_window->warningMark();
    QCOMPARE(mark->isVisibleTo(m_window.get()), colour.isValid());
    QCOMPARE(mark->colour(), colour);
    QCOMPARE(mark->toolTip(), headline);
    if (colour.isValid()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(mark);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), headline);
        // Beside the weather line's text, not over it.
        const QRectF ink = m_window->ui->title->textPath().boundingRect().translated(
            m_window->ui->title->geometry().topLeft());
        QVERIFY(!mark->geometry().intersects(ink.toAlignedRect().adjusted(1, 1, -1, -1)));
        QVERIFY(mark->geometry().top() < ink.bottom() && mark->geometry().bottom() > ink.top());
    }
}

void TestWarnings::askedAfterTheWeatherAndAtMostEveryFiveMinutes()
{
    setReply(
        answerWith({warningJson(QStringLiteral("a"), QStringLiteral("severe"), QStringLiteral("Gale"))}));
    tickAndSettle();
    QCOMPARE(alertsRequests(*m_server), 1);
    QVERIFY(
        m_server->requests().last().requestLine.startsWith("GET /api/0.5/alerts?&v1=51.5074&v2=-0.1278&v4="));
    QCOMPARE(m_window->shownWeather().markText(), QStringLiteral("Gale"));

    // Ticks within five minutes ask nothing; the first one after them asks again.
    for (int seconds : {15, 150, 299}) {
        m_now = kStart.addSecs(seconds);
        tickAndSettle();
    }
    QCOMPARE(alertsRequests(*m_server), 1);
    setReply(answerWith({}));
    m_now = kStart.addSecs(300);
    tickAndSettle();
    QCOMPARE(alertsRequests(*m_server), 2);
    QVERIFY(m_window->shownWeather().warnings().isEmpty());
    QVERIFY(!m_window->warningMark()->isVisibleTo(m_window.get()));
}

void TestWarnings::failedAsk_keepsWhatIsShown_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("error page") << LoopbackServer::answer(500, "<html>oops</html>", "text/html");
    QTest::newRow("error envelope") << LoopbackServer::answer(200, R"({"status":"error","error":3})");
    QTest::newRow("garbage") << LoopbackServer::answer(200, "\x01\x02 not json");
    QTest::newRow("closed without answer") << QByteArray();
}

void TestWarnings::failedAsk_keepsWhatIsShown()
{
    QFETCH(QByteArray, reply);
    setReply(
        answerWith({warningJson(QStringLiteral("a"), QStringLiteral("extreme"), QStringLiteral("Storm"))}));
    tickAndSettle();
    const Warnings shown = m_window->shownWeather().warnings();
    QCOMPARE(shown.size(), 1);

    m_server->setReply(reply);
    m_now = kStart.addSecs(301);
    tickAndSettle();
    QCOMPARE(alertsRequests(*m_server), 2);
    QCOMPARE(m_window->shownWeather().warnings(), shown);
    QCOMPARE(m_window->warningMark()->colour(), warningColour(Warning::Severity::Extreme));
}

void TestWarnings::expiredWarning_goesOnTheTick()
{
    setReply(
        answerWith({warningJson(QStringLiteral("a"), QStringLiteral("severe"), QStringLiteral("Gale"),
                                QStringLiteral("2026-12-12T09:02:00Z")),
                    warningJson(QStringLiteral("b"), QStringLiteral("moderate"), QStringLiteral("Rain"))}));
    tickAndSettle();
    QCOMPARE(m_window->shownWeather().warnings().size(), 2);
    QCOMPARE(m_window->warningMark()->colour(), warningColour(Warning::Severity::Severe));

    // The service is gone by then: the expiry alone takes the warning away.
    m_server->setReply(QByteArray());
    m_now = kStart.addSecs(120);
    tickAndSettle();
    QCOMPARE(m_window->shownWeather().warnings().size(), 1);
    QCOMPARE(m_window->shownWeather().markText(), QStringLiteral("Rain"));
    QCOMPARE(m_window->warningMark()->colour(), warningColour(Warning::Severity::Moderate));
}

void TestWarnings::anotherPlace_dropsTheOldPlacesWarnings()
{
    setReply(
        answerWith({warningJson(QStringLiteral("a"), QStringLiteral("severe"), QStringLiteral("Gale"))}));
    tickAndSettle();
    QCOMPARE(m_window->shownWeather().warnings().size(), 1);

    // The weather of a place far away comes in; its warnings are asked at once, and until they come
    // the old place's are not shown as its own.
    m_server->setSilent();
    m_window->weatherLocation = QGeoCoordinate(48.8566, 2.3522);
    m_now = kStart.addSecs(30);
    m_window->fetchWarnings();
    QVERIFY(m_window->shownWeather().warnings().isEmpty());
    QVERIFY(WidgetTestAccess::warningsRequest(*m_window)->isRunning());
    QTRY_COMPARE(alertsRequests(*m_server), 2);
    QVERIFY(m_server->requests().last().requestLine.contains("v1=48.8566&v2=2.3522"));
}

QTEST_MAIN(TestWarnings)
#include "tst_warnings.moc"

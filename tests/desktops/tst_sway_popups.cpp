#include "SwayFixture.h"

#include <QApplication>
#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

// What a user of sway reaches beyond the widget itself: its menu and tooltips as popups of the layer
// surface (no window of the widget's process in sway's tree, pixels only near the pointer), the
// panels as floating dialogs of their own size, and the command line's verbs for key bindings and
// status bars.
namespace {
const QRect kFrame(100, 100, 720, 160);
const QPoint kPark(1270, 790);
// On the weather line.
const QPoint kWeatherLine = kFrame.topLeft() + QPoint(300, 60);
// Where the menu opened at kWeatherLine may draw: below and to the right of the click.
const QRect kMenuZone(kWeatherLine - QPoint(8, 8), QSize(420, 480));
const QColor kNormalWindow(0xc0, 0x30, 0x30);

// The weather service the widget is built to ask (127.0.0.1:8470, and the probe's localhost), as a
// stand-in that answers every gate request with the same weather, made just now.
class FakeService
{
public:
    bool listen()
    {
        for (const QHostAddress &address :
             {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
            auto server = std::make_unique<QTcpServer>();
            if (!server->listen(address, 8470))
                return false;
            QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [raw = server.get()] {
                while (QTcpSocket *socket = raw->nextPendingConnection())
                    serve(socket);
            });
            m_servers.push_back(std::move(server));
        }
        return true;
    }

private:
    static void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray head = socket->peek(64 * 1024);
            if (!head.contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QByteArray updated = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();
            const QByteArray body =
                head.startsWith("GET /check/")
                    ? QByteArrayLiteral(R"({"status":"ok"})")
                    : R"({"status":"ok","data":{"temp":54,"celsius":12,"condition":"CLOUDY",)"
                      R"("location":"LONDON","provider":"Open-Meteo","updated":")" +
                          updated + R"("}})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    std::vector<std::unique_ptr<QTcpServer>> m_servers;
};

// The node of sway's tree that shows the process's window titled `title`.
std::optional<QJsonObject> windowTitled(qint64 pid, const QString &title)
{
    const QList<QJsonObject> windows = sway::windowsOf(pid);
    for (const QJsonObject &node : windows) {
        if (node.value(QStringLiteral("name")).toString() == title)
            return node;
    }
    return std::nullopt;
}
// The frame of a floating node that shows a window at the window's own size (sway's thin border
// around it), or an empty one, said as a warning, where it is not so.
QRect floatingFrame(const QJsonObject &node)
{
    const QRect frame = sway::rectOf(node);
    const QSize own = sway::rectOf(node, "geometry").size();
    const QSize border = frame.size() - own;
    const bool floating = node.value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
    // Around its own size sway draws a border, and a title bar once it has decorated the node.
    if (floating && border.width() >= 0 && border.height() >= 0 && border.width() <= 8 &&
        border.height() <= 48 && own.width() < 1280 && own.height() < 800)
        return frame;
    qWarning("not a floating node of its own size: %s %dx%d in %dx%d",
             qPrintable(node.value(QStringLiteral("type")).toString()), own.width(), own.height(),
             frame.width(), frame.height());
    return {};
}
} // namespace

class TestSwayPopups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void contextMenu_popupAtClick_outsideClickCloses_data();
    void contextMenu_popupAtClick_outsideClickCloses();
    void contextMenu_firstEntry_opensForecastFloating_data();
    void contextMenu_firstEntry_opensForecastFloating();
    void firstLaunch_tourFloatsAtItsOwnSize();
    void tooltip_overWeatherLine_data();
    void tooltip_overWeatherLine();
    void commandLineVerbs_actOnRunningInstance();
    void menuVerb_pointerElsewhere_popupOverWidget();
    // Last: the second output stays in the layout for the rest of this sway's life.
    void drag_fromFirstOutputOntoSecond_staysVisibleThere();

private:
    QProcess *startWidget(const QString &language = QStringLiteral("en_US.UTF-8"), bool weather = false);
    QProcess *run(const QStringList &arguments);
    void waitForText(const QRect &area);
    void waitForWeather();
    void terminate(QProcess *widget);
    std::unique_ptr<WidgetHome> m_home;
    QList<QProcess *> m_processes;
    FakeService m_service;
    bool m_serviceListens = false;
};

void TestSwayPopups::initTestCase()
{
    m_serviceListens = m_service.listen();
}

void TestSwayPopups::init()
{
    sway::pointerTo(kPark);
    m_home = std::make_unique<WidgetHome>(kFrame);
    QVERIFY(m_home->isValid());
}

void TestSwayPopups::cleanup()
{
    for (QProcess *process : std::as_const(m_processes)) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
    m_processes.clear();
}

QProcess *TestSwayPopups::startWidget(const QString &language, bool weather)
{
    if (weather && !m_serviceListens)
        qWarning("127.0.0.1:8470 is taken: the widget asks whatever service listens there");
    auto process = new QProcess;
    QProcessEnvironment env = sway::clientEnvironment();
    m_home->addTo(env);
    env.insert(QStringLiteral("LANG"), language);
    env.insert(QStringLiteral("LANGUAGE"), language.section(QLatin1Char('.'), 0, 0));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(NIMBARA_EXECUTABLE), {});
    m_processes.append(process);
    return process;
}

QProcess *TestSwayPopups::run(const QStringList &arguments)
{
    auto process = new QProcess;
    QProcessEnvironment env = sway::clientEnvironment();
    m_home->addTo(env);
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(NIMBARA_EXECUTABLE), arguments);
    m_processes.append(process);
    // The test's own event loop keeps answering the widget's requests meanwhile.
    if (!QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; }, 20000))
        qWarning("nimbara %s did not end", qPrintable(arguments.join(u' ')));
    return process;
}

void TestSwayPopups::waitForText(const QRect &area)
{
    QTRY_VERIFY_WITH_TIMEOUT(sway::textPixels(sway::screenshot(), area) > 500, 20000);
}

void TestSwayPopups::waitForWeather()
{
    QVERIFY2(m_serviceListens, "127.0.0.1:8470 is taken by another program");
    // The test's own event loop answers the widget's requests while it waits.
    QByteArray status;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (status = run({QStringLiteral("--status")})->readAllStandardOutput()).contains("\"weather\""),
        status.constData(), 20000);
}

void TestSwayPopups::terminate(QProcess *widget)
{
    ::kill(static_cast<pid_t>(widget->processId()), SIGTERM);
    QVERIFY(widget->waitForFinished(20000));
    QCOMPARE(widget->exitCode(), 0);
}

void TestSwayPopups::contextMenu_popupAtClick_outsideClickCloses_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en_US.UTF-8");
    QTest::newRow("de") << QStringLiteral("de_DE.UTF-8");
}

void TestSwayPopups::contextMenu_popupAtClick_outsideClickCloses()
{
    QFETCH(QString, language);
    QProcess *widget = startWidget(language);
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    // The pointer on the widget shows the lock button: that is the picture to compare with.
    sway::pointerTo(kWeatherLine);
    QTest::qWait(500);
    const QImage before = sway::screenshot();

    sway::button(sway::kRightButton, true);
    sway::button(sway::kRightButton, false);
    // The menu shows at the click, below and to the right of it.
    QTRY_VERIFY_WITH_TIMEOUT(sway::changedPixels(before, sway::screenshot(), kMenuZone) > 5000, 10000);
    const QImage open = sway::screenshot(QStringLiteral("menu-") + language.left(2));
    const QRect near = kMenuZone.united(kFrame);
    QCOMPARE(sway::changedPixels(before, open, open.rect()) - sway::changedPixels(before, open, near), 0);
    // A popup of the layer surface: sway's tree has no window of the widget.
    QCOMPARE(sway::windowsOf(widget->processId()).size(), 0);

    // A click elsewhere closes it.
    sway::click(QPoint(1100, 700));
    QTRY_VERIFY_WITH_TIMEOUT(
        sway::changedPixels(before, sway::screenshot(), kMenuZone.adjusted(0, kFrame.height(), 0, 0)) == 0,
        10000);
    QCOMPARE(widget->state(), QProcess::Running);
    terminate(widget);
}

void TestSwayPopups::contextMenu_firstEntry_opensForecastFloating_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("en") << QStringLiteral("en_US.UTF-8") << QStringLiteral("Forecast");
    QTest::newRow("de") << QStringLiteral("de_DE.UTF-8") << QStringLiteral("Wettervorhersage");
}

void TestSwayPopups::contextMenu_firstEntry_opensForecastFloating()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QProcess *widget = startWidget(language, true);
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    waitForWeather();
    sway::pointerTo(kWeatherLine);
    QTest::qWait(300);
    const QImage before = sway::screenshot();
    sway::button(sway::kRightButton, true);
    sway::button(sway::kRightButton, false);
    QTRY_VERIFY_WITH_TIMEOUT(sway::changedPixels(before, sway::screenshot(), kMenuZone) > 5000, 10000);

    // The first entry, Forecast, just below and right of the click.
    sway::click(kWeatherLine + QPoint(30, 14));
    std::optional<QJsonObject> panel;
    QTRY_VERIFY_WITH_TIMEOUT((panel = windowTitled(widget->processId(), title)).has_value(), 10000);
    // A floating node of its own size, not a tile of the workspace.
    const QRect frame = floatingFrame(*panel);
    QVERIFY(!frame.isEmpty());
    QCOMPARE(sway::windowsOf(widget->processId()).size(), 1);

    // Over a tiled window of another program it keeps floating.
    QWidget normal;
    normal.setWindowTitle(QStringLiteral("normal"));
    QPalette palette;
    palette.setColor(QPalette::Window, kNormalWindow);
    normal.setPalette(palette);
    normal.setAutoFillBackground(true);
    normal.show();
    QTRY_COMPARE_WITH_TIMEOUT(sway::screenshot().pixelColor(QPoint(20, 780)), kNormalWindow, 20000);
    QTest::qWait(300);
    const QImage over = sway::screenshot(QStringLiteral("forecast-floating-") + language.left(2));
    QVERIFY(over.pixelColor(frame.center()) != kNormalWindow);

    // Its Close button, at the bottom right, closes it.
    sway::click(frame.bottomRight() - QPoint(40, 22));
    QTRY_VERIFY_WITH_TIMEOUT(!windowTitled(widget->processId(), title), 10000);
    normal.hide();
    terminate(widget);
}

void TestSwayPopups::firstLaunch_tourFloatsAtItsOwnSize()
{
    m_home->makeFirstRun();
    QProcess *widget = startWidget();
    QVERIFY(widget->waitForStarted());
    std::optional<QJsonObject> tour;
    QTRY_VERIFY_WITH_TIMEOUT(
        (tour = windowTitled(widget->processId(), QStringLiteral("Quick Tour"))).has_value(), 20000);
    QVERIFY(!floatingFrame(*tour).isEmpty());
    QTest::qWait(500);
    sway::screenshot(QStringLiteral("tour"));
    terminate(widget);
}

void TestSwayPopups::tooltip_overWeatherLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en_US.UTF-8");
    QTest::newRow("de") << QStringLiteral("de_DE.UTF-8");
}

void TestSwayPopups::tooltip_overWeatherLine()
{
    QFETCH(QString, language);
    QProcess *widget = startWidget(language, true);
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    waitForWeather();
    sway::pointerTo(kWeatherLine - QPoint(40, 0));
    QTest::qWait(300);
    const QImage before = sway::screenshot();
    // Resting on the weather line: the tooltip shows just below the pointer.
    sway::pointerTo(kWeatherLine);
    const QRect below(kWeatherLine - QPoint(60, -4), QSize(420, 80));
    QTRY_VERIFY_WITH_TIMEOUT(
        sway::changedPixels(before, sway::screenshot(), below.translated(0, kFrame.height())) > 300 ||
            sway::changedPixels(before, sway::screenshot(), below) > 1500,
        10000);
    QTest::qWait(300);
    sway::screenshot(QStringLiteral("tooltip-") + language.left(2));
    QCOMPARE(sway::windowsOf(widget->processId()).size(), 0);
    terminate(widget);
}

void TestSwayPopups::commandLineVerbs_actOnRunningInstance()
{
    // Nothing running: said so, exit status 1.
    QProcess *none = run({QStringLiteral("--status")});
    QCOMPARE(none->exitCode(), 1);
    QCOMPARE(none->readAllStandardError(), QByteArrayLiteral("nimbara: no widget is running\n"));
    QVERIFY(none->readAllStandardOutput().isEmpty());

    QProcess *widget = startWidget(QStringLiteral("en_US.UTF-8"), true);
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    waitForWeather();

    // What the lines show, as one line of JSON for a status bar.
    QProcess *status = run({QStringLiteral("--status")});
    QCOMPARE(status->exitCode(), 0);
    const QByteArray line = status->readAllStandardOutput();
    QVERIFY2(line.endsWith('\n') && line.count('\n') == 1, line.constData());
    const QJsonObject shown = QJsonDocument::fromJson(line).object();
    QCOMPARE(shown.value(QStringLiteral("text")).toString(), QStringLiteral("12°, CLOUDY"));
    QCOMPARE(shown.value(QStringLiteral("class")).toString(), QStringLiteral("weather"));
    const QStringList tooltip = shown.value(QStringLiteral("tooltip")).toString().split(u'\n');
    QVERIFY2(tooltip.contains(QStringLiteral("12°, CLOUDY")) && tooltip.contains(QStringLiteral("LONDON")),
             qPrintable(tooltip.join(u'|')));
    QVERIFY2(tooltip.last().startsWith(QLatin1String("Updated ")) &&
                 tooltip.last().endsWith(QLatin1String("Open-Meteo")),
             qPrintable(tooltip.last()));

    // The Forecast panel and the place chooser open, floating.
    QCOMPARE(run({QStringLiteral("--forecast")})->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowTitled(widget->processId(), QStringLiteral("Forecast")).has_value(),
                             10000);
    QCOMPARE(run({QStringLiteral("--choose-place")})->exitCode(), 0);
    std::optional<QJsonObject> chooser;
    QTRY_VERIFY_WITH_TIMEOUT(
        (chooser = windowTitled(widget->processId(), QStringLiteral("Choose a place"))).has_value(), 10000);
    QVERIFY(!floatingFrame(*chooser).isEmpty());

    // The lock toggles: unlocked, the dark box shows behind the text.
    QCOMPARE(run({QStringLiteral("--toggle-lock")})->exitCode(), 0);
    const QPoint boxPoint = kFrame.topLeft() + QPoint(4, 150);
    QTRY_VERIFY_WITH_TIMEOUT(
        sway::screenshot().pixelColor(boxPoint).lightness() < sway::kBackground.lightness() - 10, 10000);
    QCOMPARE(widget->state(), QProcess::Running);
    terminate(widget);
}

void TestSwayPopups::menuVerb_pointerElsewhere_popupOverWidget()
{
    QProcess *widget = startWidget();
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    // A key binding's verb: the pointer is not over the widget, and the widget cannot know where.
    const QImage before = sway::screenshot();
    QCOMPARE(run({QStringLiteral("--menu")})->exitCode(), 0);
    // Over the widget's middle, as a popup of its surface: no window in sway's tree, and pixels
    // change only there.
    const QRect near(kFrame.center() - QPoint(200, 200), QSize(420, 420));
    QTRY_VERIFY_WITH_TIMEOUT(sway::changedPixels(before, sway::screenshot(), near) > 5000, 10000);
    const QImage open = sway::screenshot(QStringLiteral("menu-verb"));
    QCOMPARE(sway::changedPixels(before, open, open.rect()) - sway::changedPixels(before, open, near), 0);
    QCOMPARE(sway::windowsOf(widget->processId()).size(), 0);

    // A click elsewhere closes it.
    sway::click(QPoint(1100, 700));
    QTRY_VERIFY_WITH_TIMEOUT(sway::changedPixels(before, sway::screenshot(), near) == 0, 10000);
    QCOMPARE(widget->state(), QProcess::Running);
    terminate(widget);
}

void TestSwayPopups::drag_fromFirstOutputOntoSecond_staysVisibleThere()
{
    // A second output to the right of the first.
    QVERIFY(!sway::addOutput(QPoint(1280, 0)).isEmpty());
    sway::pointerTo(kPark);
    QProcess *widget = startWidget();
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    // Unlocked, the dark box shows behind the text.
    QCOMPARE(run({QStringLiteral("--toggle-lock")})->exitCode(), 0);
    const QPoint boxPoint = kFrame.topLeft() + QPoint(4, 150);
    QTRY_VERIFY_WITH_TIMEOUT(
        sway::screenshot().pixelColor(boxPoint).lightness() < sway::kBackground.lightness() - 10, 10000);

    // Dragged by the weather line from the first output well onto the second.
    const QPoint by(1300, 40);
    sway::drag(kWeatherLine, kWeatherLine + by, kPark);
    const QRect moved = kFrame.translated(by);
    const QRect first(0, 0, 1280, 800);
    const QRect parkCorner(kPark - QPoint(40, 40), QSize(80, 80));
    const auto shownOnSecond = [&] {
        const QImage image = sway::screenshot();
        return sway::textPixels(image, moved) > 500 &&
               sway::textPixels(image, first) == sway::textPixels(image, parkCorner);
    };
    const bool there = QTest::qWaitFor(shownOnSecond, 10000);
    sway::screenshot(QStringLiteral("dragged-onto-second-output"));
    QVERIFY(there);

    // The origin saved is where it shows, in the layout's coordinates.
    terminate(widget);
    const QRectF saved = m_home->savedFrame();
    QCOMPARE(saved.topLeft(), QPointF(moved.topLeft()));
    QVERIFY(QRectF(0, 0, 2560, 800).contains(saved));
}

int main(int argc, char *argv[])
{
    return sway::run<TestSwayPopups>(argc, argv);
}

#include "tst_sway_popups.moc"

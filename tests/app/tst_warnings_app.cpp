#include "ForecastPanel.h"
#include "ForecastWindow.h"
#include "TrayIcon.h"
#include "WXDesktopWindow.h"
#include "WarningList.h"
#include "WarningNotifier.h"
#include "WarningSign.h"
#include "WidgetTestAccess.h"

#include "Localized.h"
#include "SettingsStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace nimbara;
using namespace Qt::StringLiterals;

namespace {

// The notification service of the desktop, played by the test: it records every Notify call.
class NotificationsStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

public slots:
    uint Notify(const QString &appName, uint /*replacesId*/, const QString & /*icon*/, const QString &summary,
                const QString &body, const QStringList & /*actions*/, const QVariantMap &hints,
                int /*timeout*/)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({appName, summary, body, hints});
        return uint(m_calls.size());
    }
    // Answered after every call sent before it on the same connection: what was sent has come.
    void Ping() {}

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

// "id:severity[:event]"
Warning warningOf(const QString &spec)
{
    const QStringList parts = spec.split(u':');
    Warning warning;
    warning.id = parts.value(0);
    warning.severity = severityOf(parts.value(1));
    warning.event = parts.size() > 2 ? parts[2] : warning.id;
    warning.headline = u"Warning "_s + warning.id;
    warning.issuer = u"Met Office"_s;
    warning.area = u"London"_s;
    return warning;
}

Warnings warningsOf(const QStringList &specs)
{
    Warnings warnings;
    for (const QString &spec : specs)
        warnings.append(warningOf(spec));
    return warnings;
}

} // namespace

class TestWarningsApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void notifications_data();
    void notifications();
    void notification_saysTheHeadlineUrgently();
    void afterRestart_noWarningIsToldAgain();
    void rememberedWarnings_areBounded();
    void menu_choosesTheThreshold();
    void trayIcon_carriesTheMark_data();
    void trayIcon_carriesTheMark();
    void forecastPanel_listsTheWarningsAtItsTop();
    void texts_inEveryLanguage_data();
    void texts_inEveryLanguage();

private:
    // Sent notifications have all reached the stand-in.
    void settle();
    QStringList toldIds() const;

    QTemporaryDir m_home;
    QProcess m_daemon;
    QString m_address;
    QThread m_standInThread;
    NotificationsStandIn *m_standIn = nullptr;
    QDBusConnection m_client{QString()};
};

void TestWarningsApp::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    // A session bus of the test's own, before anything asks for the session bus.
    m_daemon.start(QStandardPaths::findExecutable(u"dbus-daemon"_s),
                   {u"--session"_s, u"--nofork"_s, u"--nosyslog"_s, u"--print-address"_s});
    QVERIFY(m_daemon.waitForReadyRead(10'000));
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // The stand-in answers on a thread of its own, so that the test's blocking calls reach it.
    QDBusConnection service = QDBusConnection::connectToBus(m_address, u"standin"_s);
    QVERIFY(service.isConnected());
    m_standIn = new NotificationsStandIn;
    m_standIn->moveToThread(&m_standInThread);
    m_standInThread.start();
    QVERIFY(service.registerObject(u"/org/freedesktop/Notifications"_s, m_standIn,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(u"org.freedesktop.Notifications"_s));
    m_client = QDBusConnection::sessionBus();
    QVERIFY(m_client.isConnected());
}

void TestWarningsApp::init()
{
    QSettings(u"Nimbara"_s, u"Nimbara"_s).clear();
    m_standIn->clear();
    installTranslations(QLocale(u"en_US"_s));
}

void TestWarningsApp::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"standin"_s);
    m_standInThread.quit();
    m_standInThread.wait();
    delete m_standIn;
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

void TestWarningsApp::settle()
{
    const QDBusMessage ping = m_client.call(QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Ping"_s));
    QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
}

QStringList TestWarningsApp::toldIds() const
{
    QStringList ids;
    for (const auto &call : m_standIn->calls())
        ids.append(call.summary.section(u"Warning "_s, 1));
    return ids;
}

void TestWarningsApp::notifications_data()
{
    QTest::addColumn<QString>("threshold"); // the setting; empty: never written
    QTest::addColumn<QList<QStringList>>("answers");
    QTest::addColumn<QStringList>("told");

    using Answers = QList<QStringList>;
    QTest::newRow("severe appears: told once")
        << QString() << Answers{{u"a:severe"_s}, {u"a:severe"_s}, {u"a:severe"_s, u"b:moderate"_s}}
        << QStringList{u"a"_s};
    QTest::newRow("below the threshold: never")
        << QString() << Answers{{u"a:moderate"_s, u"b:minor"_s}} << QStringList{};
    QTest::newRow("upgraded to the threshold: told")
        << QString() << Answers{{u"a:moderate"_s}, {u"a:severe"_s}, {u"a:severe"_s}} << QStringList{u"a"_s};
    QTest::newRow("upgraded above it: told again")
        << u"severe"_s << Answers{{u"a:severe"_s}, {u"a:extreme"_s}} << QStringList{u"a"_s, u"a"_s};
    QTest::newRow("lowered: quiet; raised again: told")
        << QString() << Answers{{u"a:extreme"_s}, {u"a:severe"_s}, {u"a:extreme"_s}}
        << QStringList{u"a"_s, u"a"_s};
    QTest::newRow("moderate and above")
        << u"moderate"_s << Answers{{u"a:moderate"_s, u"b:minor"_s}} << QStringList{u"a"_s};
    QTest::newRow("never") << u"never"_s << Answers{{u"a:extreme"_s}} << QStringList{};
    QTest::newRow("update under a new id, unchanged: quiet")
        << QString() << Answers{{u"a:severe:Wind"_s}, {u"a2:severe:Wind"_s}} << QStringList{u"a"_s};
    QTest::newRow("update under a new id, upgraded: told")
        << QString() << Answers{{u"a:severe:Wind"_s}, {u"a2:extreme:Wind"_s}} << QStringList{u"a"_s, u"a2"_s};
    QTest::newRow("two of one event at once: both told")
        << QString() << Answers{{u"a:severe:Wind"_s, u"b:severe:Wind"_s}} << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("gone and back unchanged: quiet")
        << QString() << Answers{{u"a:severe"_s}, {}, {u"a:severe"_s}} << QStringList{u"a"_s};
}

void TestWarningsApp::notifications()
{
    QFETCH(QString, threshold);
    QFETCH(QList<QStringList>, answers);
    QFETCH(QStringList, told);
    if (!threshold.isEmpty())
        SettingsStore::setString(WarningNotifier::kThresholdKey, threshold);
    WXDesktopWindow window;
    WarningNotifier notifier(&window);
    for (const QStringList &answer : answers)
        WidgetTestAccess::showWarnings(window, warningsOf(answer));
    settle();
    QCOMPARE(toldIds(), told);
}

void TestWarningsApp::notification_saysTheHeadlineUrgently()
{
    WXDesktopWindow window;
    WarningNotifier notifier(&window);
    Warning warning = warningOf(u"a:extreme"_s);
    warning.headline = u"Red <b>storm</b> warning"_s;
    WidgetTestAccess::showWarnings(window, {warning});
    settle();
    const auto calls = m_standIn->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].appName, u"Nimbara"_s);
    // The service may read markup: the network's text is shown as it is written.
    QCOMPARE(calls[0].summary, u"Weather warning: Red &lt;b&gt;storm&lt;/b&gt; warning"_s);
    QVERIFY(calls[0].body.contains(u"Issued by Met Office"_s));
    QCOMPARE(calls[0].hints.value(u"urgency"_s).toInt(), 2);
}

void TestWarningsApp::afterRestart_noWarningIsToldAgain()
{
    const Warnings warnings = warningsOf({u"a:severe"_s, u"b:extreme"_s});
    {
        WXDesktopWindow window;
        WarningNotifier notifier(&window);
        WidgetTestAccess::showWarnings(window, warnings);
        settle();
        QCOMPARE(toldIds(), (QStringList{u"a"_s, u"b"_s}));
    }
    m_standIn->clear();
    WXDesktopWindow window;
    WarningNotifier notifier(&window);
    WidgetTestAccess::showWarnings(window, warnings);
    settle();
    QCOMPARE(toldIds(), QStringList{});
}

void TestWarningsApp::rememberedWarnings_areBounded()
{
    SettingsStore::setString(WarningNotifier::kThresholdKey, u"never"_s);
    WXDesktopWindow window;
    WarningNotifier notifier(&window);
    const int seen = WarningNotifier::kRemembered + 50;
    for (int i = 0; i < seen; ++i)
        WidgetTestAccess::showWarnings(window, {warningOf(u"w%1:severe:E%1"_s.arg(i))});
    const QStringList lines = SettingsStore::stringForKey(WarningNotifier::kRememberedKey).split(u'\n');
    QCOMPARE(lines.size(), WarningNotifier::kRemembered);
    // The newest are kept: the last one seen is still known, and not told when the user opts in.
    SettingsStore::setString(WarningNotifier::kThresholdKey, u"severe"_s);
    WidgetTestAccess::showWarnings(window, {warningOf(u"w%1:severe:E%1"_s.arg(seen - 1))});
    WidgetTestAccess::showWarnings(window, {warningOf(u"w%1:severe:E%1"_s.arg(seen - 2))});
    settle();
    QCOMPARE(toldIds(), QStringList{});
}

void TestWarningsApp::menu_choosesTheThreshold()
{
    WXDesktopWindow window;
    WarningNotifier notifier(&window);
    QMenu menu;
    QAction *last = menu.addAction(u"Quit"_s);
    QMenu *submenu = notifier.addMenuTo(&menu, last);
    QCOMPARE(menu.actions().indexOf(submenu->menuAction()), 0);
    QCOMPARE(submenu->title(), u"Warning notifications"_s);
    const auto items = submenu->actions();
    QStringList texts;
    for (QAction *item : items)
        texts.append(item->text());
    QCOMPARE(texts, (QStringList{u"Severe and above"_s, u"Moderate and above"_s, u"Never"_s}));
    QVERIFY(items[0]->isChecked());
    items[2]->trigger();
    QCOMPARE(WarningNotifier::threshold(), WarningNotifier::Threshold::Never);
    items[1]->trigger();
    QCOMPARE(SettingsStore::stringForKey(WarningNotifier::kThresholdKey), u"moderate"_s);
    QVERIFY(items[1]->isChecked() && !items[0]->isChecked());
}

void TestWarningsApp::trayIcon_carriesTheMark_data()
{
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QColor>("colour"); // invalid: no mark
    QTest::newRow("moderate") << u"moderate"_s << warningColour(Warning::Severity::Moderate);
    QTest::newRow("severe") << u"severe"_s << warningColour(Warning::Severity::Severe);
    QTest::newRow("extreme") << u"extreme"_s << warningColour(Warning::Severity::Extreme);
    QTest::newRow("minor") << u"minor"_s << QColor();
}

void TestWarningsApp::trayIcon_carriesTheMark()
{
    QFETCH(QString, severity);
    QFETCH(QColor, colour);
    SettingsStore::setString(WarningNotifier::kThresholdKey, u"never"_s);
    WXDesktopWindow window;
    QMenu menu;
    TrayIcon tray(&window, &menu);
    WidgetTestAccess::showReading(window, QVariantMap{{u"temp"_s, 70},
                                                      {u"celsius"_s, 21},
                                                      {u"condition"_s, u"rain"_s},
                                                      {u"location"_s, u"london"_s}});
    const QImage before = tray.trayIcon()->icon().pixmap(48, 48).toImage();
    WidgetTestAccess::showWarnings(window, {warningOf(u"a:"_s + severity)});
    const QImage after = tray.trayIcon()->icon().pixmap(48, 48).toImage();
    QCOMPARE(after.size(), QSize(48, 48));
    // Inside the sign's triangle in the top right corner, beside its exclamation mark.
    const QColor inside = after.pixelColor(31, 19);
    if (colour.isValid())
        QCOMPARE(inside.rgb(), colour.rgb());
    else
        QCOMPARE(after, before);
    // The tooltip tells every warning, the minor ones too.
    QVERIFY(tray.trayIcon()->toolTip().contains(u"Warning a"_s));
}

void TestWarningsApp::forecastPanel_listsTheWarningsAtItsTop()
{
    // The times are told in the user's zone: UTC+9 all year.
    qputenv("TZ", "Asia/Tokyo");
    SettingsStore::setString(WarningNotifier::kThresholdKey, u"never"_s);
    WXDesktopWindow window;
    ForecastPanel panel(&window);
    Warning wind = warningOf(u"a:severe"_s);
    wind.headline = u"Severe gales"_s;
    wind.description = u"Gusts of 100 km/h."_s;
    wind.instruction = u"Stay indoors."_s;
    wind.onset = QDateTime(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC);
    wind.expires = QDateTime(QDate(2026, 12, 13), QTime(6, 0), Qt::UTC);
    wind.web = QUrl(u"https://example.org/w?a=1&b=2"_s);
    wind.credit = u"MeteoAlarm"_s;
    Warning rain = warningOf(u"b:moderate"_s);
    rain.headline = u"Heavy rain"_s;
    WidgetTestAccess::showWarnings(window, {wind, rain});
    panel.open();
    WarningList *list = panel.window()->warningList();
    QVERIFY(list->isVisible());
    // First in the panel, above the place.
    QVERIFY(list->geometry().bottom() <= panel.window()->findChild<QWidget *>(u"place"_s)->geometry().top());
    const QList<QStringList> entries = list->shownTexts();
    QCOMPARE(entries.size(), 2);
    const QStringList first = entries[0];
    QCOMPARE(first.value(0), u"Severe gales"_s);
    QVERIFY(first.contains(u"Severe warning · Issued by Met Office"_s));
    const QString period = first.value(2);
    QVERIFY2(period.startsWith(u"From "_s) && period.contains(u"21:00"_s) && period.contains(u"15:00"_s),
             qPrintable(period));
    QVERIFY(first.contains(u"Gusts of 100 km/h."_s));
    QVERIFY(first.contains(u"Stay indoors."_s));
    QVERIFY(first.contains(u"https://example.org/w?a=1&b=2"_s));
    QVERIFY(first.contains(u"Source: MeteoAlarm"_s));
    QCOMPARE(entries[1].value(0), u"Heavy rain"_s);

    WidgetTestAccess::showWarnings(window, {});
    QVERIFY(!list->isVisible());
    qunsetenv("TZ");
}

void TestWarningsApp::texts_inEveryLanguage_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"en_US", "de_DE", "fr_FR", "es_ES", "ru_RU"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

void TestWarningsApp::texts_inEveryLanguage()
{
    QFETCH(QString, language);
    const QStringList keys{u"WARNINGS_ACCESSIBLE_NAME"_s,
                           u"WARNING_SEVERITY_EXTREME"_s,
                           u"WARNING_SEVERITY_SEVERE"_s,
                           u"WARNING_SEVERITY_MODERATE"_s,
                           u"WARNING_SEVERITY_MINOR"_s,
                           u"WARNING_SEVERITY_UNKNOWN"_s,
                           u"WARNING_ISSUER"_s,
                           u"WARNING_FROM_UNTIL"_s,
                           u"WARNING_UNTIL"_s,
                           u"WARNING_FROM"_s,
                           u"WARNING_SOURCE_LINK"_s,
                           u"WARNING_CREDIT"_s,
                           u"WARNING_NOTIFICATIONS_MENU"_s,
                           u"WARNING_NOTIFY_SEVERE"_s,
                           u"WARNING_NOTIFY_MODERATE"_s,
                           u"WARNING_NOTIFY_NEVER"_s,
                           u"WARNING_NOTIFICATION_TITLE"_s};
    static const QRegularExpression placeholder(u"%\\d"_s);
    installTranslations(QLocale(u"en_US"_s));
    QList<qsizetype> placeholders;
    for (const QString &key : keys)
        placeholders.append(localized(key).count(placeholder));
    QCOMPARE(installTranslations(QLocale(language)), language.left(2));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString text = localized(keys[i]);
        QVERIFY2(text != keys[i], qPrintable(keys[i]));
        // The same places for the same values as in English.
        QCOMPARE(text.count(placeholder), placeholders[i]);
    }
}

QTEST_MAIN(TestWarningsApp)
#include "tst_warnings_app.moc"

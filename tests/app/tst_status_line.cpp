#include "ShownWeather.h"
#include "StatusLine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using nimbara::ShownWeather;

// What `nimbara --status` prints for a status bar, from what the widget shows.
class TestStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
};

void TestStatusLine::line_data()
{
    const auto reading =
        ShownWeather::readingOf(QVariantMap{{QStringLiteral("temp"), 54},
                                            {QStringLiteral("celsius"), 12},
                                            {QStringLiteral("condition"), QStringLiteral("cloudy")},
                                            {QStringLiteral("location"), QStringLiteral("London")}});
    QVERIFY(reading);
    const ShownWeather weather = ShownWeather().withReading(*reading, true);
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    QTest::addColumn<ShownWeather>("shown");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("kind");
    QTest::newRow("weather") << weather << QStringLiteral("Updated 12:00 · Open-Meteo")
                             << QStringLiteral("weather");
    // The weather line's tooltip has two lines here: the answer still stays on one.
    QTest::newRow("weather, service unreachable")
        << weather.withUnreachableSince(since) << QStringLiteral("cannot be reached\nUpdated 12:00")
        << QStringLiteral("unreachable");
    QTest::newRow("a notice") << ShownWeather().withNotice(ShownWeather::Notice::LocationDenied) << QString()
                              << QStringLiteral("waiting");
    QTest::newRow("a notice, service unreachable")
        << ShownWeather().withUnreachableSince(since) << QStringLiteral("cannot be reached")
        << QStringLiteral("unreachable");
}

void TestStatusLine::line()
{
    QFETCH(ShownWeather, shown);
    QFETCH(QString, toolTip);
    QFETCH(QString, kind);
    const QByteArray line = nimbara::statusLine(shown, toolTip);
    QVERIFY2(!line.contains('\n'), line.constData());
    QJsonParseError error;
    const QJsonObject status = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(status.value(QStringLiteral("text")).toString(), shown.weatherLine());
    QStringList lines{shown.weatherLine(), shown.placeLine()};
    if (!toolTip.isEmpty())
        lines.append(toolTip);
    QCOMPARE(status.value(QStringLiteral("tooltip")).toString(), lines.join(u'\n'));
    QCOMPARE(status.value(QStringLiteral("class")).toString(), kind);
    QCOMPARE(status.size(), 3);
}

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_status_line.moc"

#include "WXDesktopWindow.h"
#include "WXDesktopWindowUi.h"
#include "WidgetTestAccess.h"

#include "Forecast.h"
#include "Localized.h"
#include "ToolTipText.h"
#include "WeatherTexts.h"

#include <algorithm>

#include <QHelpEvent>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

using namespace nimbara;

namespace {

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

QString localClock(const QString &text)
{
    return at(text).toLocalTime().toString(QStringLiteral("HH:mm"));
}

// The characters the visible tooltip shows, line by line as its label lays them out (a line break
// that the label makes is a new line here too): a rich text's document text (an image there is
// U+FFFC), a plain text as it is. Empty when no tooltip shows.
QString shownToolTip()
{
    if (!QToolTip::isVisible())
        return {};
    const auto labels = QApplication::topLevelWidgets();
    const auto tip = std::find_if(labels.begin(), labels.end(), [](QWidget *widget) {
        return widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible();
    });
    if (tip == labels.end())
        return {};
    const auto *label = qobject_cast<QLabel *>(*tip);
    if (!label)
        return {};
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    // The label's own layout: its font, no frame margin, the width inside its margins and indent.
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setMargin(0);
    document.rootFrame()->setFrameFormat(frame);
    document.setTextWidth(label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0));
    document.size(); // lays the whole document out
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString text = block.text().mid(line.textStart(), line.textLength());
            text.remove(QChar::LineSeparator);
            lines.append(text.replace(QChar::Nbsp, u' '));
        }
    }
    return lines.join(u'\n');
}

// Weather data as an answer brings it: the members a test is about, and a temperature to show.
QVariantMap withTemperature(QVariantMap data)
{
    data.insert(QStringLiteral("celsius"), 4);
    data.insert(QStringLiteral("temp"), 39);
    return data;
}

} // namespace

class TestWeatherFreshness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshnessText_data();
    void freshnessText();
    void hoveringTheWeatherLine_showsTheTextOfThatMoment();
    void weatherLineToolTip_tellsRainToCome_data();
    void weatherLineToolTip_tellsRainToCome();
    void toolTipText_keepsItsLinesWhole_data();
    void toolTipText_keepsItsLinesWhole();

private:
    QTemporaryDir m_home;
};

void TestWeatherFreshness::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    installTranslations(QLocale(QStringLiteral("en_US")));
}

void TestWeatherFreshness::freshnessText_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("text");
    const QString updated = QStringLiteral("2024-05-01T12:15+01:00");
    const QVariantMap reading{{QStringLiteral("updated"), updated},
                              {QStringLiteral("provider"), QStringLiteral("MET Norway")}};
    const QString fresh = QStringLiteral("Updated %1 · MET Norway").arg(localClock(updated));

    QTest::newRow("just now") << reading << QStringLiteral("2024-05-01T12:16+01:00") << fresh;
    QTest::newRow("exactly two hours") << reading << QStringLiteral("2024-05-01T14:15+01:00") << fresh;
    QTest::newRow("two hours and a minute")
        << reading << QStringLiteral("2024-05-01T14:16+01:00") << QStringLiteral("Updated 2 h ago");
    QTest::newRow("three hours, other zone")
        << reading << QStringLiteral("2024-05-01T14:20Z") << QStringLiteral("Updated 3 h ago");
    // Places at UTC+0 and at offsets of part hours, told in this machine's time.
    for (const QString &offset : {QStringLiteral("+00:00"), QStringLiteral("Z"), QStringLiteral("+05:45"),
                                  QStringLiteral("-03:30")}) {
        const QString time = QStringLiteral("2024-05-01T12:15") + offset;
        QTest::addRow("offset %s", qPrintable(offset))
            << QVariantMap{{QStringLiteral("updated"), time},
                           {QStringLiteral("provider"), QStringLiteral("MET Norway")}}
            << at(time).addSecs(60).toString(Qt::ISODate)
            << QStringLiteral("Updated %1 · MET Norway").arg(localClock(time));
    }
    QTest::newRow("no provider") << QVariantMap{{QStringLiteral("updated"), updated}}
                                 << QStringLiteral("2024-05-01T12:16+01:00")
                                 << QStringLiteral("Updated %1").arg(localClock(updated));
    // Today's service sends no time: nothing to say.
    QTest::newRow("no time") << QVariantMap{{QStringLiteral("celsius"), 4}}
                             << QStringLiteral("2024-05-01T12:16+01:00") << QString();
    QTest::newRow("time without offset")
        << QVariantMap{{QStringLiteral("updated"), QStringLiteral("2024-05-01T12:15")}}
        << QStringLiteral("2024-05-01T12:16+01:00") << QString();
    QTest::newRow("time as number") << QVariantMap{{QStringLiteral("updated"), 1714562100}}
                                    << QStringLiteral("2024-05-01T12:16+01:00") << QString();
}

void TestWeatherFreshness::freshnessText()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, now);
    QFETCH(QString, text);
    QCOMPARE(nimbara::freshnessText(Forecast::fromData(data), at(now)), text);

    WXDesktopWindow window;
    WidgetTestAccess::now(window) = [now] {
        return at(now);
    };
    WidgetTestAccess::showReading(window, withTemperature(data));
    QCOMPARE(window.weatherLineToolTip(), text);
}

void TestWeatherFreshness::weatherLineToolTip_tellsRainToCome_data()
{
    QTest::addColumn<QVariantList>("precipitation"); // mm of rain in each 15 minutes from 12:00
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("nextHour"); // the tooltip's first line; empty: only the freshness

    QTest::newRow("rain starting") << QVariantList{0, 0, 1, 1} << QStringLiteral("2024-05-01T12:00+01:00")
                                   << QStringLiteral("Rain starting in about 30 min");
    QTest::newRow("rain stopping, from another zone")
        << QVariantList{0.2, 0, 0, 0} << QStringLiteral("2024-05-01T11:00Z")
        << QStringLiteral("Light rain, stopping in about 15 min");
    QTest::newRow("a dry hour is not said")
        << QVariantList{0, 0, 0, 0} << QStringLiteral("2024-05-01T12:00+01:00") << QString();
    QTest::newRow("an hour gone by is not said")
        << QVariantList{1, 1, 1, 1} << QStringLiteral("2024-05-01T13:00+01:00") << QString();
}

void TestWeatherFreshness::weatherLineToolTip_tellsRainToCome()
{
    QFETCH(QVariantList, precipitation);
    QFETCH(QString, now);
    QFETCH(QString, nextHour);
    const QDateTime first = at(QStringLiteral("2024-05-01T12:00+01:00"));
    QVariantList steps;
    for (qsizetype i = 0; i < precipitation.size(); ++i)
        steps.append(QVariantMap{{QStringLiteral("time"), first.addSecs(i * 900).toString(Qt::ISODate)},
                                 {QStringLiteral("precipitation"), precipitation[i]},
                                 {QStringLiteral("rain"), precipitation[i]}});
    const QVariantMap data{
        {QStringLiteral("updated"), QStringLiteral("2024-05-01T11:55+01:00")},
        {QStringLiteral("provider"), QStringLiteral("Open-Meteo")},
        {QStringLiteral("nextHour"), QVariantMap{{QStringLiteral("basis"), QStringLiteral("model15")},
                                                 {QStringLiteral("minutes"), 15},
                                                 {QStringLiteral("steps"), steps}}}};
    WXDesktopWindow window;
    WidgetTestAccess::now(window) = [now] {
        return at(now);
    };
    WidgetTestAccess::showReading(window, withTemperature(data));
    const QString freshness =
        QStringLiteral("Updated %1 · Open-Meteo").arg(localClock(QStringLiteral("2024-05-01T11:55+01:00")));
    QCOMPARE(window.weatherLineToolTip(), nextHour.isEmpty() ? freshness : nextHour + u'\n' + freshness);
}

void TestWeatherFreshness::hoveringTheWeatherLine_showsTheTextOfThatMoment()
{
    WXDesktopWindow window;
    WidgetTestAccess::showReading(
        window, withTemperature({{QStringLiteral("updated"), QStringLiteral("2024-05-01T12:15+01:00")},
                                 {QStringLiteral("provider"), QStringLiteral("Open-Meteo")}}));
    QDateTime now = at(QStringLiteral("2024-05-01T12:20+01:00"));
    WidgetTestAccess::now(window) = [&now] {
        return now;
    };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.testAttribute(Qt::WA_AlwaysShowToolTips));

    QWidget *line = window.ui->title;
    const auto hover = [line] {
        QHelpEvent event(QEvent::ToolTip, line->rect().center(), line->mapToGlobal(line->rect().center()));
        QApplication::sendEvent(line, &event);
        return shownToolTip();
    };
    QCOMPARE(
        hover(),
        QStringLiteral("Updated %1 · Open-Meteo").arg(localClock(QStringLiteral("2024-05-01T12:15+01:00"))));

    // Hours later, the network gone: the same reading now says its age.
    now = now.addSecs(3 * 3600);
    QCOMPARE(hover(), QStringLiteral("Updated 3 h ago"));

    // The provider's name comes from the network: shown as its characters, never as markup.
    const QString provider =
        QStringLiteral("<img src=file:///usr/share/pixmaps/debian-logo.png><b>x</b> &amp;");
    WidgetTestAccess::showReading(
        window, withTemperature({{QStringLiteral("updated"), QStringLiteral("2024-05-01T12:15+01:00")},
                                 {QStringLiteral("provider"), provider}}));
    now = at(QStringLiteral("2024-05-01T12:20+01:00"));
    QCOMPARE(hover(), QStringLiteral("Updated %1 · %2")
                          .arg(localClock(QStringLiteral("2024-05-01T12:15+01:00")), provider));

    // No reading shown: no tooltip at all.
    WidgetTestAccess::showNotice(window, ShownWeather::Notice::LocationUnknown);
    hover();
    QTRY_VERIFY(!QToolTip::isVisible());
    // The lines themselves are the widget's as before.
    QCOMPARE(window.ui->title->toolTip(), QString());
}

void TestWeatherFreshness::toolTipText_keepsItsLinesWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unreachable, then freshness")
        << QStringLiteral("The weather service cannot be reached (since 14:05)\nUpdated 14:05 · Open-Meteo");
    QTest::newRow("names with hyphens and slashes")
        << QStringLiteral("Updated 3 h ago · Météo-France/ARPEGE-Europe · Open-Meteo");
    QTest::newRow("markup and entities") << QStringLiteral("<b>bold</b> &amp; <i>x</i>\n<br>");
}

void TestWeatherFreshness::toolTipText_keepsItsLinesWhole()
{
    QFETCH(QString, text);
    QWidget anchor;
    anchor.show();
    QToolTip::showText(QPoint(20, 20), toolTipText(text), &anchor);
    QCOMPARE(shownToolTip(), text);
    QToolTip::hideText();
}

QTEST_MAIN(TestWeatherFreshness)
#include "tst_weather_freshness.moc"

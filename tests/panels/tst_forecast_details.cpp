// The details a client reads from the service ("v7"): how Forecast takes them (and what it refuses),
// the next hour's sentence, the units and languages of the details row, and the Forecast panel with
// and without each of them.
#include "ForecastDetails.h"
#include "ForecastFixture.h"
#include "ForecastWindow.h"
#include "Localized.h"
#include "NextHourStrip.h"
#include "WeatherTexts.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace nimbara;
using namespace forecast_fixture;

namespace {

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

const QDateTime noon = at(QStringLiteral("2024-05-01T12:00+01:00"));

// What the reading holds of the details, compactly, "-" for a part it has not.
QString summary(const Forecast &forecast)
{
    QStringList parts;
    if (const auto &next = forecast.nextHour)
        parts.append(
            QStringLiteral("next %1/%2x%3").arg(int(next->basis)).arg(next->minutes).arg(next->steps.size()));
    if (const auto &uv = forecast.uv)
        parts.append(QStringLiteral("uv %1/%2")
                         .arg(uv->now ? QString::number(*uv->now) : QStringLiteral("-"),
                              uv->max ? QString::number(*uv->max) : QStringLiteral("-")));
    if (const auto &pressure = forecast.pressure)
        parts.append(QStringLiteral("pressure %1 %2").arg(pressure->hpa).arg(pressure->trend));
    if (const auto &visibility = forecast.visibility)
        parts.append(QStringLiteral("visibility %1").arg(visibility->metres));
    if (const auto &dew = forecast.dewPoint)
        parts.append(QStringLiteral("dew %1/%2").arg(dew->celsius).arg(dew->other));
    if (const auto &air = forecast.air)
        parts.append(
            QStringLiteral("air %1 %2 %3 %4").arg(air->scale).arg(air->index).arg(air->band, air->pollutant));
    if (const auto &moon = forecast.moon)
        parts.append(QStringLiteral("moon %1 %2 %3 %4 %5")
                         .arg(moon->phase)
                         .arg(moon->illumination)
                         .arg(moon->rise, moon->set,
                              moon->up ? QString::number(int(*moon->up)) : QStringLiteral("-")));
    return parts.join(QStringLiteral("; "));
}

QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestForecastDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reading_takesWhatMakesSense_data();
    void reading_takesWhatMakesSense();
    void nextHour_saysWhatFallsAndWhen_data();
    void nextHour_saysWhatFallsAndWhen();
    void details_followTheLocaleAndUnit_data();
    void details_followTheLocaleAndUnit();
    void languages_haveEveryText_data();
    void languages_haveEveryText();
    void panel_showsEachDetailOnlyWhereGiven_data();
    void panel_showsEachDetailOnlyWhereGiven();
    void nextHour_barsSpanTheHourFromNow();
    void nextHour_countsDownWhileOpen();
};

void TestForecastDetails::initTestCase()
{
    installTranslations(QLocale(QStringLiteral("en_US")));
}

void TestForecastDetails::reading_takesWhatMakesSense_data()
{
    QTest::addColumn<QJsonObject>("members");
    QTest::addColumn<QString>("expected");

    const QString full =
        QStringLiteral("next 0/5x12; uv 4/6; pressure 1013 rising; visibility 24000; dew 9/48; "
                       "air eaqi 42 moderate pm2_5; moon waxing-gibbous 78 18:40 04:12 -");
    QTest::newRow("everything") << details() << full;
    QTest::newRow("an older service: nothing") << QJsonObject() << QString();
    QTest::newRow("US air, polar moon, max UV only")
        << parsed(R"({"air":{"scale":"usaqi","index":151,"band":"unhealthy","pollutant":"ozone"},
                     "moon":{"phase":"full","illumination":100,"up":true},"uv":{"max":11}})")
        << QStringLiteral("uv -/11; air usaqi 151 unhealthy ozone; moon full 100   1");
    QTest::newRow("hourly series cut into minutes")
        << QJsonObject{{QStringLiteral("nextHour"), nextHour(QStringLiteral("hourly"), 15, {0, 1, 1, 1})}}
        << QString();
    QTest::newRow("hourly in hours") << QJsonObject{{QStringLiteral("nextHour"),
                                                     nextHour(QStringLiteral("hourly"), 60, {0, 1})}}
                                     << QStringLiteral("next 2/60x2");
    QTest::newRow("unknown basis") << QJsonObject{{QStringLiteral("nextHour"),
                                                   nextHour(QStringLiteral("guess"), 5, {0, 1})}}
                                   << QString();
    QTest::newRow("minutes that do not divide the hour")
        << QJsonObject{{QStringLiteral("nextHour"), nextHour(QStringLiteral("radar"), 7, {0, 1})}}
        << QString();
    QTest::newRow("a gap ends the series") << parsed(R"({"nextHour":{"basis":"model15","minutes":15,"steps":[
                     {"time":"2024-05-01T12:00+01:00","precipitation":0},
                     {"time":"2024-05-01T12:15+01:00","precipitation":0.2},
                     {"time":"2024-05-01T12:45+01:00","precipitation":0.4}]}})")
                                           << QStringLiteral("next 1/15x2");
    QTest::newRow("negative, text, zoneless steps end it")
        << parsed(R"({"nextHour":{"basis":"radar","minutes":5,"steps":[
                     {"time":"2024-05-01T12:00+01:00","precipitation":0.1},
                     {"time":"2024-05-01T12:05+01:00","precipitation":-1}]}})")
        << QStringLiteral("next 0/5x1");
    QTest::newRow("no usable step")
        << parsed(
               R"({"nextHour":{"basis":"radar","minutes":5,"steps":[{"time":"2024-05-01T12:00","precipitation":1}]}})")
        << QString();
    QTest::newRow("steps not a list")
        << parsed(R"({"nextHour":{"basis":"radar","minutes":5,"steps":"rain"}})") << QString();
    QTest::newRow("endless steps: two hours kept")
        << QJsonObject{{QStringLiteral("nextHour"),
                        nextHour(QStringLiteral("radar"), 5, QList<double>(500, 0.1))}}
        << QStringLiteral("next 0/5x25");
    QTest::newRow("out of range or of the wrong type")
        << parsed(R"({"uv":{"now":500,"max":"6"},"pressure":{"hpa":"1013","inHg":29.9,"mmHg":760},
                     "visibility":{"m":-5,"mi":1},"dewPoint":{"celsius":9},
                     "air":{"scale":"eaqi","index":1e9,"band":"good"},"moon":{"phase":"full","illumination":140}})")
        << QString();
    QTest::newRow("words not known")
        << parsed(R"({"pressure":{"hpa":990,"inHg":29.23,"mmHg":743,"trend":"plummeting"},
                     "air":{"scale":"eaqi","index":70,"band":"unhealthy","pollutant":"pm2_5"},
                     "moon":{"phase":"blue","illumination":50}})")
        << QStringLiteral("pressure 990 ");
    QTest::newRow("unknown pollutant and times that are no clock")
        << parsed(R"({"air":{"scale":"usaqi","index":12,"band":"good","pollutant":"smoke"},
                     "moon":{"phase":"new","illumination":0,"rise":"25:00","set":"6:5"}})")
        << QStringLiteral("air usaqi 12 good ; moon new 0   -");
}

void TestForecastDetails::reading_takesWhatMakesSense()
{
    QFETCH(QJsonObject, members);
    QFETCH(QString, expected);
    QCOMPARE(summary(Forecast::fromData(dataWithDetails(members))), expected);
}

void TestForecastDetails::nextHour_saysWhatFallsAndWhen_data()
{
    QTest::addColumn<QJsonObject>("next");
    QTest::addColumn<int>("minutesPast"); // now, in minutes after the first step
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("wet");

    const QString radar = QStringLiteral("radar");
    const QString model = QStringLiteral("model15");
    const QString hourly = QStringLiteral("hourly");
    QTest::newRow("radar: starting") << nextHour(radar, 5,
                                                 {0, 0, 0, 0, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3})
                                     << 0 << QStringLiteral("Rain starting in about 20 min") << true;
    QTest::newRow("radar: stopping") << nextHour(radar, 5, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0, 0, 0, 0, 0})
                                     << 0 << QStringLiteral("Light rain, stopping in about 35 min") << true;
    QTest::newRow("radar: none") << nextHour(radar, 5, QList<double>(12, 0)) << 0
                                 << QStringLiteral("No precipitation expected in the next hour") << false;
    QTest::newRow("radar: a trace is none")
        << nextHour(radar, 5, QList<double>(12, 0.005)) << 0
        << QStringLiteral("No precipitation expected in the next hour") << false;
    QTest::newRow("radar: a shower") << nextHour(radar, 5, {0, 0, 0, 0.7, 0.7, 0.7, 0, 0, 0, 0, 0, 0}) << 0
                                     << QStringLiteral("Heavy rain in about 15 min, for about 15 min")
                                     << true;
    QTest::newRow("radar: all hour") << nextHour(radar, 5, QList<double>(12, 0.1)) << 0
                                     << QStringLiteral("Light rain for the next hour") << true;
    QTest::newRow("model: snow starting") << nextHour(model, 15, {0, 0, 0.5, 0.5}, {0, 0, 0.35, 0.35}) << 0
                                          << QStringLiteral("Light snow starting in about 30 min") << true;
    QTest::newRow("model: rain and snow") << nextHour(model, 15, {1, 1, 1, 1}, {0.5, 0, 0, 0}) << 0
                                          << QStringLiteral("Precipitation for the next hour") << true;
    QTest::newRow("model: measured from now") << nextHour(model, 15, {0, 1, 1, 1, 1}) << 7
                                              << QStringLiteral("Rain starting in about 10 min") << true;
    QTest::newRow("model: a series that begins after now")
        << nextHour(model, 15, {1, 1, 1, 1}) << -10 << QStringLiteral("Rain starting in about 10 min")
        << true;
    QTest::newRow("model: a shower") << nextHour(model, 15, {0, 0.3, 0, 0}) << 0
                                     << QStringLiteral("Light rain in about 15 min, for about 15 min")
                                     << true;
    QTest::newRow("model: rain beyond the hour is none")
        << nextHour(model, 15, {0, 0, 0, 0, 2, 2}) << 0
        << QStringLiteral("No precipitation expected in the next hour") << false;
    QTest::newRow("hourly: starting") << nextHour(hourly, 60, {0, 1}) << 20
                                      << QStringLiteral("Light rain starting within the hour") << true;
    QTest::newRow("hourly: stopping") << nextHour(hourly, 60, {1, 0}) << 20
                                      << QStringLiteral("Light rain, stopping within the hour") << true;
    QTest::newRow("hourly: none") << nextHour(hourly, 60, {0, 0}) << 20
                                  << QStringLiteral("No precipitation expected in the next hour") << false;
    QTest::newRow("hourly: no shower inside the hour")
        << nextHour(hourly, 60, {0, 3, 0}) << 30 << QStringLiteral("Rain starting within the hour") << true;
    QTest::newRow("the hour has passed")
        << nextHour(radar, 5, QList<double>(12, 0.3)) << 60 << QString() << false;
}

void TestForecastDetails::nextHour_saysWhatFallsAndWhen()
{
    QFETCH(QJsonObject, next);
    QFETCH(int, minutesPast);
    QFETCH(QString, sentence);
    QFETCH(bool, wet);
    const Forecast forecast = Forecast::fromData(dataWithDetails({{QStringLiteral("nextHour"), next}}));
    QVERIFY(forecast.nextHour);
    const QDateTime now = noon.addSecs(minutesPast * 60);
    QCOMPARE(nextHourText(forecast, now), sentence);
    QCOMPARE(nextHourWet(forecast, now), wet);
    // The same moment in another zone is the same moment.
    QCOMPARE(nextHourText(forecast, now.toUTC()), sentence);
}

void TestForecastDetails::details_followTheLocaleAndUnit_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("celsius");
    QTest::addColumn<QString>("conditions");
    QTest::addColumn<QString>("air");
    QTest::addColumn<QString>("moon");

    // Britain reads distances, as its wind, in miles.
    QTest::newRow("en_GB, °C") << QStringLiteral("en_GB") << true
                               << QStringLiteral(
                                      "UV 4 (moderate), today up to 6 · Pressure 1013 hPa, rising · "
                                      "Visibility 15 mi · Dew point 9°")
                               << QStringLiteral("Air quality: European AQI 42, moderate (mainly PM2.5)")
                               << QStringLiteral("Waxing gibbous, 78 % lit · Moonrise 18:40 · Moonset 04:12");
    QTest::newRow("en_US, °F") << QStringLiteral("en_US") << false
                               << QStringLiteral(
                                      "UV 4 (moderate), today up to 6 · Pressure 29.91 inHg, rising · "
                                      "Visibility 15 mi · Dew point 48°")
                               << QStringLiteral("Air quality: European AQI 42, moderate (mainly PM2.5)")
                               << QStringLiteral("Waxing gibbous, 78 % lit · Moonrise 18:40 · Moonset 04:12");
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << true
                           << QStringLiteral("UV 4 (mäßig), heute bis 6 · Luftdruck 1013 hPa, steigend · "
                                             "Sicht 24 km · Taupunkt 9°")
                           << QStringLiteral("Luftqualität: Europäischer LQI 42, mittel (vor allem PM2.5)")
                           << QStringLiteral("Zunehmender Mond, zu 78 % beleuchtet · Mondaufgang 18:40 · "
                                             "Monduntergang 04:12");
    QTest::newRow("ru_RU")
        << QStringLiteral("ru_RU") << true
        << QStringLiteral("УФ 4 (умеренный), сегодня до 6 · Давление 760 мм рт. ст., растёт · "
                          "Видимость 24 км · Точка росы 9°")
        << QStringLiteral("Качество воздуха: европейский индекс 42, умеренное (в основном PM2.5)")
        << QStringLiteral("Растущая луна, освещено 78 % · Восход луны 18:40 · Заход луны 04:12");
}

void TestForecastDetails::details_followTheLocaleAndUnit()
{
    QFETCH(QString, locale);
    QFETCH(bool, celsius);
    QFETCH(QString, conditions);
    QFETCH(QString, air);
    QFETCH(QString, moon);
    installTranslations(QLocale(locale));
    ForecastWindow panel;
    panel.setLocale(QLocale(locale));
    panel.setClock([] { return noon; });
    panel.setWeather(dataWithDetails(), celsius);
    QCOMPARE(panel.dayDetails()->conditionsText(), conditions);
    QCOMPARE(panel.dayDetails()->airText(), air);
    QCOMPARE(panel.dayDetails()->moonText(), moon);
    installTranslations(QLocale(QStringLiteral("en_US")));

    // Short distances: metres, then tenths of a kilometre or mile.
    Forecast near = Forecast::fromData(dataWithDetails());
    near.visibility = Forecast::Visibility{740, 0.46};
    QCOMPARE(visibilityText(near, QLocale(QStringLiteral("fr_FR"))), QStringLiteral("Visibility 700 m"));
    QCOMPARE(visibilityText(near, QLocale(QStringLiteral("en_US"))), QStringLiteral("Visibility 0.5 mi"));
    near.visibility = Forecast::Visibility{4260, 2.65};
    QCOMPARE(visibilityText(near, QLocale(QStringLiteral("de_DE"))), QStringLiteral("Visibility 4,3 km"));
}

void TestForecastDetails::languages_haveEveryText_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"en_US", "de_DE", "es_ES", "fr_FR", "ru_RU"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

void TestForecastDetails::languages_haveEveryText()
{
    QFETCH(QString, language);
    QCOMPARE(installTranslations(QLocale(language)), language.left(2));
    QStringList texts;
    // Every sentence, kind and intensity of the next hour, and every basis.
    const QString radar = QStringLiteral("radar");
    for (const QJsonObject &next :
         {nextHour(radar, 5, QList<double>(12, 0)), nextHour(radar, 5, {0, 0, 0.1, 0.1}),
          nextHour(radar, 5, {0.3, 0}), nextHour(radar, 5, {0, 0.9, 0}), nextHour(radar, 5, {0.9, 0.9}),
          nextHour(QStringLiteral("model15"), 15, {0, 0.2, 0.2, 0.2}, {0, 0.2, 0.2, 0.2}),
          nextHour(QStringLiteral("model15"), 15, {1, 1, 1, 1}, {1, 1, 1, 1}),
          nextHour(QStringLiteral("model15"), 15, {5, 5, 5, 5}, {5, 5, 5, 5}),
          nextHour(QStringLiteral("model15"), 15, {0.2, 0.2}, {0.1, 0}),
          nextHour(QStringLiteral("model15"), 15, {1, 1}, {0.1, 0}),
          nextHour(QStringLiteral("model15"), 15, {3, 3}, {0.1, 0}),
          nextHour(QStringLiteral("hourly"), 60, {0, 1}), nextHour(QStringLiteral("hourly"), 60, {1, 0})}) {
        const Forecast forecast = Forecast::fromData(dataWithDetails({{QStringLiteral("nextHour"), next}}));
        texts << nextHourText(forecast, noon) << nextHourBasisText(forecast.nextHour->basis);
    }
    texts << nextHourBasisText(Forecast::NextHour::Basis::Hourly);
    // Every band of both scales, every UV band, trend, unit and phase.
    Forecast forecast = Forecast::fromData(dataWithDetails());
    for (const char *band : {"good", "fair", "moderate", "poor", "very-poor", "extremely-poor"})
        texts << airIndexText({QStringLiteral("eaqi"), 1, QString::fromLatin1(band), {}})
              << airBandText({QStringLiteral("eaqi"), 1, QString::fromLatin1(band), {}});
    for (const char *band : {"unhealthy-for-sensitive-groups", "unhealthy", "very-unhealthy", "hazardous"})
        texts << airIndexText({QStringLiteral("usaqi"), 1, {}, {}})
              << airBandText({QStringLiteral("usaqi"), 1, QString::fromLatin1(band), {}});
    for (int uv : {0, 3, 6, 8, 11}) {
        forecast.uv = Forecast::Uv{uv, std::nullopt};
        texts << uvText(forecast);
        forecast.uv = Forecast::Uv{std::nullopt, uv};
        texts << uvText(forecast);
    }
    for (const char *trend : {"rising", "falling", "steady", ""}) {
        forecast.pressure->trend = QString::fromLatin1(trend);
        for (const char *locale : {"en_US", "de_DE", "ru_RU"})
            texts << pressureText(forecast, QLocale(QString::fromLatin1(locale)));
    }
    for (int metres : {500, 5000, 50000}) {
        forecast.visibility->metres = metres;
        texts << visibilityText(forecast, QLocale(QStringLiteral("de_DE")))
              << visibilityText(forecast, QLocale(QStringLiteral("en_US")));
    }
    for (const char *phase : {"new", "waxing-crescent", "first-quarter", "waxing-gibbous", "full",
                              "waning-gibbous", "last-quarter", "waning-crescent"}) {
        forecast.moon = Forecast::Moon{QString::fromLatin1(phase), 50, {}, {}, true};
        texts << moonText(forecast, QLocale(language));
        forecast.moon->up = false;
        texts << moonText(forecast, QLocale(language));
    }
    texts << dewPointText(forecast, true) << localized("AIR_CREDIT") << localized("NEXT_HOUR_NOW")
          << localized("MINUTES");
    installTranslations(QLocale(QStringLiteral("en_US")));
    // A key shows where a language lacks its text.
    static const QRegularExpression key(QStringLiteral("\\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\\b"));
    for (const QString &text : texts) {
        QVERIFY2(!text.isEmpty(), qPrintable(texts.join(u'\n')));
        QVERIFY2(!key.match(text).hasMatch(), qPrintable(text));
    }
}

void TestForecastDetails::panel_showsEachDetailOnlyWhereGiven_data()
{
    QTest::addColumn<QString>("left");
    for (const char *member : {"", "nextHour", "uv", "pressure", "visibility", "dewPoint", "air", "moon"})
        QTest::newRow(*member ? member : "everything") << QString::fromLatin1(member);
}

void TestForecastDetails::panel_showsEachDetailOnlyWhereGiven()
{
    QFETCH(QString, left);
    QJsonObject members = details();
    members.remove(left);
    ForecastWindow panel;
    panel.setLocale(QLocale(QStringLiteral("en_GB")));
    panel.setClock([] { return noon; });
    panel.setWeather(dataWithDetails(members), true);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Drawn as a whole, every part of it.
    QImage image(panel.size(), QImage::Format_ARGB32);
    panel.render(&image);

    NextHourStrip *strip = panel.nextHour();
    QCOMPARE(strip->isVisible(), left != QLatin1String("nextHour"));
    QCOMPARE(strip->sentence(),
             left == QLatin1String("nextHour") ? QString() : QStringLiteral("Rain starting in about 20 min"));
    QCOMPARE(strip->basisText(),
             left == QLatin1String("nextHour") ? QString() : QStringLiteral("Next hour · radar, MET Norway"));
    ForecastDetails *row = panel.dayDetails();
    QCOMPARE(row->airText().isEmpty(), left == QLatin1String("air"));
    QCOMPARE(row->airColour(), left == QLatin1String("air") ? QColor() : QColor(0xf0, 0xe6, 0x41));
    QCOMPARE(row->conditionsText().contains(QStringLiteral("UV")), left != QLatin1String("uv"));
    QCOMPARE(row->conditionsText().contains(QStringLiteral("Pressure")), left != QLatin1String("pressure"));
    QCOMPARE(row->conditionsText().contains(QStringLiteral("Visibility")),
             left != QLatin1String("visibility"));
    QCOMPARE(row->conditionsText().contains(QStringLiteral("Dew point")), left != QLatin1String("dewPoint"));
    QCOMPARE(row->showsMoonIcon(), left != QLatin1String("moon"));
    QCOMPARE(row->moonText().isEmpty(), left == QLatin1String("moon"));
    QVERIFY(row->isVisible());

    // Without any details (an older service) neither shows.
    panel.setWeather(data(), true);
    QVERIFY(!strip->isVisible());
    QVERIFY(!row->isVisible());
}

void TestForecastDetails::nextHour_barsSpanTheHourFromNow()
{
    ForecastWindow panel;
    // Ten minutes into the radar's series: its first two steps have passed, the hour ends at 13:10.
    panel.setClock([] { return noon.addSecs(10 * 60); });
    panel.setWeather(dataWithDetails({{QStringLiteral("nextHour"),
                                       nextHour(QStringLiteral("radar"), 5,
                                                {0.5, 0.5, 0, 0, 0, 0.1, 0.2, 0, 0, 0, 0, 0, 0, 0.4})}}),
                     true);
    const auto bars = panel.nextHour()->bars();
    QCOMPARE(bars.size(), 12);
    QCOMPARE(bars.first().startMinute, 0.0);
    QCOMPARE(bars.last().endMinute, 60.0);
    QCOMPARE(bars[0].height, 0.0);
    // 0.1 and 0.2 mm in five minutes: 1.2 and 2.4 mm an hour against the hour's heaviest, 4.8.
    QCOMPARE(bars[3].height, 0.25);
    QCOMPARE(bars[4].height, 0.5);
    QCOMPARE(bars[11].startMinute, 55.0);
    QCOMPARE(bars[11].height, 1.0);
    QCOMPARE(panel.nextHour()->sentence(), QStringLiteral("Light rain in about 15 min, for about 10 min"));
}

void TestForecastDetails::nextHour_countsDownWhileOpen()
{
    ForecastWindow panel;
    QDateTime now = noon;
    panel.setClock([&now] { return now; });
    panel.setWeather(dataWithDetails(), true);
    QVERIFY(!panel.ticking());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.ticking());
    QCOMPARE(panel.nextHour()->sentence(), QStringLiteral("Rain starting in about 20 min"));
    now = noon.addSecs(10 * 60);
    panel.tick();
    QCOMPARE(panel.nextHour()->sentence(), QStringLiteral("Rain starting in about 10 min"));
    // Past the radar's last step the strip has nothing left to say.
    now = noon.addSecs(2 * 3600);
    panel.tick();
    QVERIFY(panel.nextHour()->isHidden());
    panel.hide();
    QVERIFY(!panel.ticking());
}

QTEST_MAIN(TestForecastDetails)
#include "tst_forecast_details.moc"

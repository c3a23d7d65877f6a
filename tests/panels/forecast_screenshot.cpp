// Shows the Forecast panel on the X display and saves a PNG of it as it appears on screen, window
// frame included: a London day with rain in the next hours and the week ahead, in the given language, unit
// and theme. scripts/screenshot-panels.sh runs it under Xvfb (QT_SCALE_FACTOR=2 for the 2x pictures).
// With details: "radar" (rain starting in 20 minutes by radar, European air quality), "model" (a dry
// hour by a forecast model, US air quality, in Boston), "night" (late evening, the moon up).
//   forecast_screenshot <language> <c|f> <light|dark> [old|radar|model|night] <output file>
#include "ForecastWindow.h"
#include "Localized.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

QJsonObject bothUnits(double celsius)
{
    return {{QStringLiteral("celsius"), int(std::lround(celsius))},
            {QStringLiteral("temp"), int(std::lround(celsius * 9 / 5 + 32))}};
}

// As the service sends it: from the given hour, warmest mid-afternoon, showers two to six hours on.
QJsonObject londonDay(const QDateTime &first)
{
    const double rain[24] = {0, 0, 0.3, 1.8, 3.2, 1.1, 0.4, 0,   0,   0, 0, 0,
                             0, 0, 0,   0,   0,   0,   0,   0.2, 0.6, 0, 0, 0};
    const int probability[24] = {10, 25, 55, 85, 90, 70, 45, 20, 10, 5,  5,  5,
                                 5,  5,  5,  5,  5,  10, 20, 35, 40, 20, 10, 5};
    QJsonArray hours;
    for (int i = 0; i < 24; ++i) {
        const int hour = (first.time().hour() + i) % 24;
        const double celsius = 12.5 + 6 * std::cos((hour - 15) * M_PI / 12);
        QJsonObject entry = bothUnits(celsius);
        entry[QStringLiteral("time")] = first.addSecs(i * 3600).toString(Qt::ISODate);
        const bool day = hour >= 6 && hour < 21;
        entry[QStringLiteral("condition")] = rain[i] >= 1  ? QStringLiteral("rain")
                                             : rain[i] > 0 ? QStringLiteral("showers")
                                             : day         ? QStringLiteral("partly-cloudy")
                                                           : QStringLiteral("clear");
        entry[QStringLiteral("precipitation")] = rain[i];
        entry[QStringLiteral("probability")] = probability[i];
        entry[QStringLiteral("day")] = day;
        hours.append(entry);
    }
    // The week from Wednesday: a wet Thursday, a warm weekend.
    const double highs[7] = {18.5, 14.2, 16.8, 21.3, 23.9, 19.4, 15.1};
    const double lows[7] = {8.2, 9.1, 7.4, 10.2, 13.5, 11.8, 6.9};
    const double wet[7] = {5.7, 12.4, 0.6, 0, 0, 2.1, 0};
    const int chance[7] = {90, 95, 35, 5, 10, 60, 15};
    const char *const conditions[7] = {"showers", "rain",    "partly-cloudy", "clear",
                                       "clear",   "showers", "cloudy"};
    QJsonArray days;
    for (int i = 0; i < 7; ++i)
        days.append(QJsonObject{{QStringLiteral("date"), QDate(2024, 5, 1 + i).toString(Qt::ISODate)},
                                {QStringLiteral("high"), bothUnits(highs[i])},
                                {QStringLiteral("low"), bothUnits(lows[i])},
                                {QStringLiteral("condition"), QString::fromLatin1(conditions[i])},
                                {QStringLiteral("precipitation"), wet[i]},
                                {QStringLiteral("probability"), chance[i]}});
    const QJsonObject now{{QStringLiteral("feelsLike"), bothUnits(15.6)},
                          {QStringLiteral("wind"), QJsonObject{{QStringLiteral("kmh"), 15},
                                                               {QStringLiteral("mph"), 9},
                                                               {QStringLiteral("ms"), 4},
                                                               {QStringLiteral("direction"), 226}}},
                          {QStringLiteral("humidity"), 80}};
    const QJsonObject data{{QStringLiteral("temp"), 63},
                           {QStringLiteral("celsius"), 17},
                           {QStringLiteral("condition"), QStringLiteral("partly-cloudy")},
                           {QStringLiteral("location"), QStringLiteral("London")},
                           {QStringLiteral("updated"), QStringLiteral("2024-05-01T12:45+01:00")},
                           {QStringLiteral("provider"), QStringLiteral("Open-Meteo")},
                           {QStringLiteral("today"), QJsonObject{{QStringLiteral("high"), bothUnits(18.5)},
                                                                 {QStringLiteral("low"), bothUnits(8.2)}}},
                           {QStringLiteral("sunrise"), QStringLiteral("05:31")},
                           {QStringLiteral("sunset"), QStringLiteral("20:24")},
                           {QStringLiteral("now"), now},
                           {QStringLiteral("daily"), days},
                           {QStringLiteral("hourly"), hours}};
    return data;
}

// The next hour from a moment in five- or fifteen-minute steps.
QJsonObject nextHour(const QString &basis, const QDateTime &from, int minutes,
                     const QList<double> &precipitation)
{
    QJsonArray steps;
    for (int i = 0; i < precipitation.size(); ++i) {
        QJsonObject step{{QStringLiteral("time"), from.addSecs(i * minutes * 60).toString(Qt::ISODate)},
                         {QStringLiteral("precipitation"), precipitation[i]}};
        if (basis != QLatin1String("radar")) {
            step[QStringLiteral("rain")] = precipitation[i];
            step[QStringLiteral("snowfall")] = 0;
        }
        steps.append(step);
    }
    return {{QStringLiteral("basis"), basis},
            {QStringLiteral("minutes"), minutes},
            {QStringLiteral("steps"), steps}};
}

// The details of a scenario, as the service sends them to clients that read them.
void addDetails(QJsonObject &data, const QString &scenario, const QDateTime &now)
{
    const QJsonObject europeanAir{{QStringLiteral("scale"), QStringLiteral("eaqi")},
                                  {QStringLiteral("index"), 34},
                                  {QStringLiteral("band"), QStringLiteral("fair")},
                                  {QStringLiteral("pollutant"), QStringLiteral("pm10")}};
    if (scenario == QLatin1String("radar")) {
        data[QStringLiteral("nextHour")] = nextHour(
            QStringLiteral("radar"), now, 5, {0, 0, 0, 0, 0.25, 0.35, 0.5, 0.45, 0.4, 0.3, 0.3, 0.25, 0.2});
        data[QStringLiteral("air")] = europeanAir;
        data[QStringLiteral("uv")] = QJsonObject{{QStringLiteral("now"), 5}, {QStringLiteral("max"), 6}};
        data[QStringLiteral("pressure")] = QJsonObject{{QStringLiteral("hpa"), 1009},
                                                       {QStringLiteral("inHg"), 29.8},
                                                       {QStringLiteral("mmHg"), 757},
                                                       {QStringLiteral("trend"), QStringLiteral("falling")}};
        data[QStringLiteral("visibility")] =
            QJsonObject{{QStringLiteral("m"), 18000}, {QStringLiteral("mi"), 11.2}};
        data[QStringLiteral("dewPoint")] = bothUnits(10.4);
        data[QStringLiteral("moon")] =
            QJsonObject{{QStringLiteral("phase"), QStringLiteral("waxing-crescent")},
                        {QStringLiteral("illumination"), 28},
                        {QStringLiteral("rise"), QStringLiteral("06:10")},
                        {QStringLiteral("set"), QStringLiteral("23:45")}};
    } else if (scenario == QLatin1String("model")) {
        data[QStringLiteral("location")] = QStringLiteral("Boston");
        data[QStringLiteral("nextHour")] =
            nextHour(QStringLiteral("model15"), now.addSecs(-10 * 60), 15, {0, 0, 0, 0, 0});
        data[QStringLiteral("air")] =
            QJsonObject{{QStringLiteral("scale"), QStringLiteral("usaqi")},
                        {QStringLiteral("index"), 112},
                        {QStringLiteral("band"), QStringLiteral("unhealthy-for-sensitive-groups")},
                        {QStringLiteral("pollutant"), QStringLiteral("ozone")}};
        data[QStringLiteral("uv")] = QJsonObject{{QStringLiteral("now"), 8}, {QStringLiteral("max"), 9}};
        data[QStringLiteral("pressure")] = QJsonObject{{QStringLiteral("hpa"), 1021},
                                                       {QStringLiteral("inHg"), 30.15},
                                                       {QStringLiteral("mmHg"), 766},
                                                       {QStringLiteral("trend"), QStringLiteral("steady")}};
        data[QStringLiteral("visibility")] =
            QJsonObject{{QStringLiteral("m"), 16093}, {QStringLiteral("mi"), 10}};
        data[QStringLiteral("dewPoint")] = bothUnits(12.2);
    } else if (scenario == QLatin1String("night")) {
        data[QStringLiteral("nextHour")] =
            nextHour(QStringLiteral("model15"), now.addSecs(-5 * 60), 15, {0.4, 0.3, 0.1, 0, 0});
        data[QStringLiteral("air")] = europeanAir;
        data[QStringLiteral("pressure")] = QJsonObject{{QStringLiteral("hpa"), 1004},
                                                       {QStringLiteral("inHg"), 29.65},
                                                       {QStringLiteral("mmHg"), 753},
                                                       {QStringLiteral("trend"), QStringLiteral("falling")}};
        data[QStringLiteral("dewPoint")] = bothUnits(8.9);
        data[QStringLiteral("moon")] =
            QJsonObject{{QStringLiteral("phase"), QStringLiteral("waning-gibbous")},
                        {QStringLiteral("illumination"), 83},
                        {QStringLiteral("rise"), QStringLiteral("22:41")},
                        {QStringLiteral("set"), QStringLiteral("07:58")}};
    }
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x31));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xea, 0xed));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x22));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xea, 0xed));
    palette.setColor(QPalette::Button, QColor(0x3c, 0x3f, 0x44));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xea, 0xed));
    palette.setColor(QPalette::Highlight, QColor(0x4c, 0x8b, 0xf5));
    palette.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    return palette;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: forecast_screenshot <language> <c|f> <light|dark> [old|radar|model|night] "
                     "<output file>\n");
        return 2;
    }
    QLocale::setDefault(QLocale(QString::fromLocal8Bit(argv[1])));
    nimbara::installTranslations(QLocale(QString::fromLocal8Bit(argv[1])));
    const bool celsius = qstrcmp(argv[2], "c") == 0;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(qstrcmp(argv[3], "dark") == 0 ? darkPalette()
                                                           : QApplication::style()->standardPalette());
    const QString scenario = argc == 6 ? QString::fromLocal8Bit(argv[4]) : QString();
    const bool old = scenario == QLatin1String("old");
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);

    ForecastWindow panel;
    const bool night = scenario == QLatin1String("night");
    const QDateTime reading = QDateTime::fromString(night ? QStringLiteral("2024-05-01T23:20+01:00")
                                                          : QStringLiteral("2024-05-01T12:45+01:00"),
                                                    Qt::ISODate);
    const QDateTime now = reading.addSecs(old ? 3 * 3600 + 20 * 60 : 25 * 60);
    panel.setClock([now] { return now; });
    QJsonObject data = londonDay(QDateTime::fromString(night ? QStringLiteral("2024-05-01T23:00+01:00")
                                                             : QStringLiteral("2024-05-01T13:00+01:00"),
                                                       Qt::ISODate));
    data[QStringLiteral("updated")] = reading.toString(Qt::ISODate);
    addDetails(data, scenario, now);
    panel.setWeather(QJsonDocument(data).toVariant(), celsius);
    panel.move(40, 40);
    panel.show();
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    const QRect frame = panel.frameGeometry();
    const bool saved =
        panel.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved ? 0 : 1;
}

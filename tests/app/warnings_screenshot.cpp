// Saves PNGs of the official warnings as a person sees them on the X display, in the given language:
// the widget with a yellow, an orange and a red mark, the tray icon carrying each at every size on a
// light and a dark panel, and the Forecast panel with two warnings.
//   warnings_screenshot <language> <output folder>
#include "ForecastPanel.h"
#include "ForecastWindow.h"
#include "Localized.h"
#include "ScreenGrab.h"
#include "SettingsStore.h"
#include "TrayIcon.h"
#include "WXDesktopWindow.h"
#include "WidgetTestAccess.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <cstdio>

using namespace nimbara;

namespace {

Warning gale(Warning::Severity severity, const QString &language)
{
    const bool german = language.startsWith(QLatin1String("de"));
    Warning warning;
    warning.id = QStringLiteral("gale-%1").arg(int(severity));
    warning.severity = severity;
    warning.event = german ? QStringLiteral("Sturmböen") : QStringLiteral("Wind");
    warning.headline = german ? QStringLiteral("Amtliche Unwetterwarnung vor Orkanböen")
                              : QStringLiteral("Severe gales: gusts of 110 km/h along the coast");
    warning.description = german
                              ? QStringLiteral("Es treten Orkanböen mit Geschwindigkeiten um 110 km/h aus "
                                               "westlicher Richtung auf. In exponierten Lagen muss mit "
                                               "extremen Orkanböen bis 140 km/h gerechnet werden.")
                              : QStringLiteral("Gusts of around 110 km/h from the west are expected, up to "
                                               "140 km/h on exposed coasts and hills.");
    warning.instruction = german
                              ? QStringLiteral("Halten Sie sich nicht im Freien auf. Schließen Sie Fenster "
                                               "und Türen.")
                              : QStringLiteral("Stay indoors where you can; secure loose objects and keep "
                                               "away from trees.");
    warning.issuer = german ? QStringLiteral("Deutscher Wetterdienst") : QStringLiteral("Met Office");
    warning.area = german ? QStringLiteral("Hamburg") : QStringLiteral("London");
    warning.onset = QDateTime(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);
    warning.expires = QDateTime(QDate(2026, 12, 13), QTime(6, 0), Qt::UTC);
    warning.web = QUrl(QStringLiteral("https://meteoalarm.org/"));
    warning.credit = QStringLiteral("MeteoAlarm (EUMETNET) and the issuing national weather service");
    return warning;
}

Warning rain(const QString &language)
{
    const bool german = language.startsWith(QLatin1String("de"));
    Warning warning;
    warning.id = QStringLiteral("rain");
    warning.severity = Warning::Severity::Moderate;
    warning.event = german ? QStringLiteral("Dauerregen") : QStringLiteral("Rain");
    warning.headline = german ? QStringLiteral("Amtliche Warnung vor Dauerregen")
                              : QStringLiteral("Heavy rain may cause flooding");
    warning.description = german ? QStringLiteral("Bis zu 40 l/m² in 24 Stunden.")
                                 : QStringLiteral("Up to 40 mm of rain in 24 hours.");
    warning.issuer = german ? QStringLiteral("Deutscher Wetterdienst") : QStringLiteral("Met Office");
    warning.onset = QDateTime(QDate(2026, 12, 12), QTime(18, 0), Qt::UTC);
    warning.expires = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
    warning.credit = QStringLiteral("MeteoAlarm (EUMETNET) and the issuing national weather service");
    return warning;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: warnings_screenshot <language> <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    const QString language = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    installTranslations(QLocale(language));
    QLocale::setDefault(QLocale(language));
    bool ok = true;

    // White text with the place line, left-aligned, as a first-run widget shows it.
    for (const QString &key : {key::whiteColor, key::textAlign, key::locationEnabled, key::dateEnabled})
        SettingsStore::setBool(key, true);
    WXDesktopWindow widget;
    widget.awakeFromNib();
    WidgetTestAccess::showReading(widget,
                                  QVariantMap{{QStringLiteral("temp"), 46},
                                              {QStringLiteral("celsius"), 8},
                                              {QStringLiteral("condition"), QStringLiteral("rain")},
                                              {QStringLiteral("location"), QStringLiteral("London")}});
    widget.move(40, 40);
    widget.show();
    QMenu menu;
    TrayIcon tray(&widget, &menu);
    const Warning::Severity severities[3] = {Warning::Severity::Moderate, Warning::Severity::Severe,
                                             Warning::Severity::Extreme};
    const char *const names[3] = {"moderate", "severe", "extreme"};
    QImage trays(3 * (16 + 22 + 32 + 48 + 50), 2 * 60, QImage::Format_RGB32);
    QPainter sheet(&trays);
    for (int i = 0; i < 3; ++i) {
        WidgetTestAccess::showWarnings(widget, {gale(severities[i], language)});
        ok &= screen_grab::save(
            widget.frameGeometry().adjusted(-10, -10, 10, 10),
            out.filePath(QStringLiteral("widget-%1-%2.png").arg(QLatin1String(names[i]), language)));
        const QIcon icon = tray.trayIcon()->icon();
        int x = i * (16 + 22 + 32 + 48 + 50) + 5;
        for (int size : {16, 22, 32, 48}) {
            sheet.fillRect(x - 2, 0, size + 10, 60, QColor(0xf0, 0xf0, 0xf0));
            sheet.fillRect(x - 2, 60, size + 10, 60, QColor(0x20, 0x20, 0x20));
            sheet.drawPixmap(x, 6, icon.pixmap(size, size));
            sheet.drawPixmap(x, 66, icon.pixmap(size, size));
            x += size + 10;
        }
    }
    sheet.end();
    const QString trayPath = out.filePath(QStringLiteral("tray-%1.png").arg(language));
    const bool traySaved =
        trays.scaled(trays.size() * 2, Qt::KeepAspectRatio, Qt::FastTransformation).save(trayPath);
    std::printf("%s %s\n", traySaved ? "saved" : "FAILED", qPrintable(trayPath));
    ok &= traySaved;

    WidgetTestAccess::showWarnings(widget, {gale(Warning::Severity::Severe, language), rain(language)});
    ForecastPanel panel(&widget);
    panel.open();
    panel.window()->move(40, 40);
    panel.window()->resize(620, 820);
    ok &= screen_grab::save(panel.window()->frameGeometry(),
                            out.filePath(QStringLiteral("forecast-warnings-%1.png").arg(language)));
    return ok ? 0 : 1;
}

#include "TrayIcon.h"

#include "Forecast.h"
#include "ForecastChart.h"
#include "WXDesktopWindow.h"
#include "WarningSign.h"
#include "WeatherTexts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <optional>

namespace nimbara {

namespace {

// The largest bold font in whole pixels whose text's ink fits the width and height given, or none.
std::optional<QFont> fittingFont(const QString &text, qreal width, qreal height)
{
    QFont font;
    font.setBold(true);
    for (int pixels = int(height * 2); pixels >= 6; --pixels) {
        font.setPixelSize(pixels);
        const QRectF bounds = QFontMetricsF(font).tightBoundingRect(text);
        if (bounds.width() <= width && bounds.height() <= height)
            return font;
    }
    return std::nullopt;
}

bool fits(const QString &text, const QFont &font, qreal width)
{
    return QFontMetricsF(font).tightBoundingRect(text).width() <= width;
}

} // namespace

QImage TrayWeatherIcon::image(int size, const QString &iconPath, const QString &temperature)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (temperature.isEmpty()) {
        QIcon(iconPath).paint(&painter, QRect(0, 0, size, size));
        return image;
    }
    // Where there is room, the icon behind, up and to the left, and the digits along the bottom;
    // otherwise the digits alone, as large as the icon allows.
    const bool symbol = size >= kSymbolMinSize;
    if (symbol) {
        const int iconSize = size * 3 / 4;
        QIcon(iconPath).paint(&painter, QRect(0, 0, iconSize, iconSize));
    }

    const qreal outline = std::max(1.5, size / 10.0);
    const qreal room = size - outline;
    // The digits as large as they fit; the degree sign only where it leaves them that size.
    QString text = temperature;
    const bool degrees = text.endsWith(QChar(0x00B0));
    if (degrees)
        text.chop(1);
    const auto font = fittingFont(text, room, symbol ? size * 0.6 : room);
    if (!font)
        return image;
    if (degrees && fits(temperature, *font, room))
        text = temperature;
    QPainterPath path;
    path.addText(0, 0, *font, text);
    // Right-aligned on the bottom edge beside the icon, centred alone; the outline inside the icon.
    const QRectF bounds = path.boundingRect();
    // Moved by whole pixels, so that the digits' stems fall on the pixel grid as the font drew them.
    if (symbol)
        path.translate(std::floor(size - outline / 2 - bounds.right()),
                       std::floor(size - outline / 2 - bounds.bottom()));
    else
        path.translate(std::round(size / 2.0 - bounds.center().x()),
                       std::round(size / 2.0 - bounds.center().y()));
    painter.setPen(QPen(QColor(0, 0, 0), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    return image;
}

QIcon TrayWeatherIcon::icon(const QString &iconPath, const QString &temperature)
{
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(QPixmap::fromImage(image(size, iconPath, temperature)));
    return icon;
}

QImage TrayWeatherIcon::withWarningMark(const QImage &image, const QColor &colour)
{
    QImage marked = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&marked);
    // Where the digits fill the icon, the sign takes a larger share, or its colour would not show.
    const qreal share = marked.width() < kSymbolMinSize ? kSmallMarkShare : kMarkShare;
    const qreal side = std::max(9.0, std::round(marked.width() * share));
    paintWarningSign(painter, QRectF(marked.width() - side, 0, side, side), colour);
    return marked;
}

QIcon TrayWeatherIcon::withWarningMark(const QIcon &icon, const QColor &colour)
{
    QIcon marked;
    for (int size : kSizes)
        marked.addPixmap(QPixmap::fromImage(withWarningMark(icon.pixmap(size, size).toImage(), colour)));
    return marked;
}

} // namespace nimbara

namespace {

// Drawn sizes rather than the SVG: no SVG library is loaded for one small icon. Each is read as the
// PNG it is: a reader left to detect the format would first load every image-format plugin installed
// to ask it about the file.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {22, 32, 48, 64}) {
        QImageReader reader(QStringLiteral(":/icons/nimbara-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace

TrayIcon::TrayIcon(const WXDesktopWindow *widget, QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_widget(widget)
    , m_trayIcon(new QSystemTrayIcon(this))
{
    m_trayIcon->setContextMenu(menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
    connect(widget, &WXDesktopWindow::weatherDidChange, this, &TrayIcon::showWeather);
    showWeather();
    // Where no tray runs yet (a session still starting), Qt puts the icon there once one appears.
    m_trayIcon->show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::showWeather()
{
    const nimbara::ShownWeather &shown = m_widget->shownWeather();
    QStringList lines;
    // Before the first weather the lines have nothing to tell: the tooltip names the application.
    if (shown.notice() == nimbara::ShownWeather::Notice::Updating)
        lines = {QStringLiteral("Nimbara")};
    else
        lines = {shown.weatherLine(), shown.placeLine()};
    if (shown.unreachableSince().isValid())
        lines.append(nimbara::unreachableText(shown.unreachableSince()));
    // The warnings' headlines under the weather, most severe first, as the Forecast panel lists them.
    for (const nimbara::Warning &warning : shown.warnings())
        lines.append(QStringLiteral("\u26a0 ") + warning.title());
    m_trayIcon->setToolTip(lines.join(u'\n'));

    const auto &reading = shown.reading();
    QIcon icon;
    if (!reading) {
        icon = applicationIcon();
    } else {
        const bool day = reading->forecast.hourly.isEmpty() || reading->forecast.hourly.first().day;
        icon = nimbara::TrayWeatherIcon::icon(nimbara::ForecastChart::iconPath(reading->condition, day),
                                              shown.temperatureText());
    }
    if (const auto severity = shown.markedSeverity())
        icon = nimbara::TrayWeatherIcon::withWarningMark(icon, nimbara::warningColour(*severity));
    m_trayIcon->setIcon(icon);
}

#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class WXDesktopWindow;

namespace nimbara {

// The tray's picture of the weather: the temperature in white with a dark outline, readable on light
// and dark panels alike, over the condition's icon where there is room for both. Each size is drawn
// for itself, so that the digits stay sharp where a panel asks for a small icon.
class TrayWeatherIcon
{
public:
    static constexpr int kSizes[] = {16, 22, 24, 32, 48};
    // Below this size the digits take the whole icon: the condition's icon beside them would leave
    // them too small to read, and under them it would blur them.
    static constexpr int kSymbolMinSize = 32;

    // One size: iconPath an SVG (or any image QIcon reads), temperature the text shown ("21°"), or
    // empty for the icon alone.
    static QImage image(int size, const QString &iconPath, const QString &temperature);
    static QIcon icon(const QString &iconPath, const QString &temperature);
    // The widget's warning sign in the top right corner of each size, over what is drawn there: the
    // sign stays large enough to tell its colour at the smallest size.
    static QImage withWarningMark(const QImage &image, const QColor &colour);
    static QIcon withWarningMark(const QIcon &icon, const QColor &colour);
    static constexpr qreal kMarkShare = 0.5;
    static constexpr qreal kSmallMarkShare = 0.6;
};

} // namespace nimbara

// The icon in the panel's tray, a view of what the widget shows: the temperature on the condition's
// icon, and the weather and place lines (and whether the service answers) as its tooltip; a notice
// in the lines shows there too. Its context menu is the application's menu; a left click is told.
class TrayIcon : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    TrayIcon(const WXDesktopWindow *widget, QMenu *menu, QObject *parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

signals:
    // A left click on the icon (the menu's click opens the menu).
    void clicked();

private:
    void showWeather();

    const WXDesktopWindow *const m_widget;
    QSystemTrayIcon *const m_trayIcon;
};

#include "WindowSystem.h"

#include "Log.h"
#include "WaylandShell.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

#include <algorithm>

namespace nimbara {

namespace {
// What Qt loads for QT_QPA_PLATFORM=wayland, looked for where Qt looks.
bool qtWaylandPluginInstalled()
{
    QStringList folders;
    if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty())
        folders.append(own);
    const QStringList paths =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &path : paths)
        folders.append(path + QStringLiteral("/platforms"));
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return std::any_of(folders.begin(), folders.end(), [](const QString &folder) {
        return QFileInfo::exists(folder + QStringLiteral("/libqwayland-generic.so"));
    });
}
} // namespace

bool compositorOffersLayerShell()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    WaylandShell *shell = waylandShell();
    return shell && shell->compositorOffersLayerShell();
}

std::optional<WindowSystem> chooseWindowSystem()
{
    const QByteArray forced = qgetenv("NIMBARA_PLATFORM").trimmed().toLower();
    if (!forced.isEmpty() && forced != "x11" && forced != "wayland")
        log(QStringLiteral("NIMBARA_PLATFORM=%1 is neither x11 nor wayland: choosing by the session")
                .arg(QString::fromLocal8Bit(forced)));
    WindowSystem chosen = WindowSystem::X11;
    bool layerShell = false;
    if (forced == "x11") {
        chosen = WindowSystem::X11;
    } else if (forced == "wayland") {
        chosen = WindowSystem::Wayland;
        layerShell = compositorOffersLayerShell();
        if (!layerShell)
            log(QStringLiteral("the compositor offers no layer shell: the widget is an ordinary window"));
    } else if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!qgetenv("QT_QPA_PLATFORM").startsWith("wayland"))
            return WindowSystem::X11;
        chosen = WindowSystem::Wayland;
    } else {
        layerShell = compositorOffersLayerShell();
        chosen = layerShell ? WindowSystem::Wayland : WindowSystem::X11;
    }
    // Without Qt's Wayland plugin Qt would abort at start: XWayland where there is one, else a clear
    // word and an orderly end.
    if (chosen == WindowSystem::Wayland && !qtWaylandPluginInstalled()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            log(QStringLiteral("Qt's Wayland platform plugin is not installed (package qt6-wayland) and no X "
                               "display is set: the widget cannot start"));
            return std::nullopt;
        }
        log(QStringLiteral("Qt's Wayland platform plugin is not installed: the widget runs through "
                           "XWayland (install qt6-wayland for the native Wayland path)"));
        chosen = WindowSystem::X11;
        layerShell = false;
    }
    // The X11 path maps nothing of Wayland's.
    if (chosen == WindowSystem::X11)
        releaseWaylandShell();
    qputenv("QT_QPA_PLATFORM", chosen == WindowSystem::Wayland ? "wayland" : "xcb");
    // A window with Qt::BypassWindowManagerHint then gets a surface with no shell role, which the
    // widget gives the layer role; without a layer shell it would never show.
    if (layerShell)
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
    return chosen;
}

bool platformSetsWindowOpacity()
{
    return currentWindowSystem() != WindowSystem::Wayland;
}

WindowSystem currentWindowSystem()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? WindowSystem::Wayland
                                                                                : WindowSystem::X11;
}

} // namespace nimbara

#include "Autostart.h"
#include "BundleInfo.h"
#include "CommandLine.h"
#include "Localized.h"
#include "MainInterface.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "WXAppDelegate.h"
#include "WindowSystem.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCryptographicHash>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <malloc.h>

int main(int argc, char *argv[])
{
    // Everything runs on the main thread; the few others (the X event reader, the bus, a name
    // lookup) seldom allocate. One heap serves them all, where glibc would give each thread an arena
    // of its own and keep its touched pages for the life of the process. Set before any thread starts.
    mallopt(M_ARENA_MAX, 1);
    // Help, the version and a mistyped option are answered here, before anything needs a display or
    // speaks to a running instance.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const nimbara::CommandLine commandLine(arguments);
    if (commandLine.action() != nimbara::CommandLine::Action::Run &&
        commandLine.action() != nimbara::CommandLine::Action::Send) {
        const QByteArray text = commandLine.output().toLocal8Bit();
        std::fputs(text.constData(), commandLine.exitStatus() == 0 ? stdout : stderr);
        return commandLine.exitStatus();
    }
    // A layer-shell surface where the Wayland compositor offers one, X11 (XWayland) elsewhere.
    // The settings file names the instance: one per user and settings file, so that two never write
    // the same settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Nimbara"));
    QCoreApplication::setApplicationName(QStringLiteral("Nimbara"));
    const QString settingsFile =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                  QCoreApplication::applicationName())
            .fileName();
    const QString instanceName = nimbara::SingleInstance::defaultName(settingsFile);
    // A verb for the running instance needs no display either.
    if (commandLine.action() == nimbara::CommandLine::Action::Send) {
        const std::optional<QByteArray> answer =
            nimbara::SingleInstance::send(instanceName, commandLine.request());
        if (!answer) {
            std::fputs("nimbara: no widget is running\n", stderr);
            return 1;
        }
        if (!answer->isEmpty())
            std::printf("%s\n", answer->constData());
        return 0;
    }
    if (!nimbara::chooseWindowSystem())
        return 1;
    // Qt's -platform wins over the variable, and -display names the X server as DISPLAY does.
    const QString platform = commandLine.qtOption(QStringLiteral("platform"));
    if ((platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : platform) == QLatin1String("xcb")) {
        if (const QString display = commandLine.qtOption(QStringLiteral("display")); !display.isEmpty())
            qputenv("DISPLAY", display.toLocal8Bit());
        // Started at login, the application may come before the X server does: wait for it, for a
        // bounded time, instead of failing. Otherwise no X server is an error said in one line,
        // where Qt would abort with a core dump.
        if (!nimbara::Autostart::waitForDisplay(commandLine.isAutostart()
                                                    ? std::chrono::milliseconds(std::chrono::minutes(2))
                                                    : std::chrono::milliseconds(0)))
            return 1;
    }

    QApplication app(argc, argv);
    // Only Quit ends the application: the widget is closed and shown again during the launch.
    QApplication::setQuitOnLastWindowClosed(false);
    nimbara::initBundleInfo();
    // A language without a table of its own (or the C locale of a bare session) reads English rather
    // than the keys.
    if (nimbara::installTranslations().isEmpty())
        nimbara::installTranslations(QLocale(QLocale::English, QLocale::UnitedStates));

    nimbara::SingleInstance instance(instanceName);
    switch (instance.start()) {
    case nimbara::SingleInstance::Role::Secondary:
        return 0;
    case nimbara::SingleInstance::Role::Failed:
        return 1;
    case nimbara::SingleInstance::Role::Primary:
        break;
    }
    nimbara::handleTerminationSignals();

    MainInterface interface;
    interface.delegate()->connectApplication(&instance);
    interface.answerCommands(&instance);
    interface.delegate()->applicationDidFinishLaunching();
    // Work leaves freed pages inside the heap (the start's translations and fonts, each check tick's
    // exchange, each repaint) that glibc keeps dirty for the life of the process: give them back as
    // the loop goes to sleep, once enough has been freed since the last time to be worth the walk,
    // and at most once a second (an animation's frames free as much as they take).
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &app,
                     [lowestFree = std::numeric_limits<size_t>::max(),
                      lastTrim = std::chrono::steady_clock::time_point()]() mutable {
                         constexpr size_t kWorthTrimming = 64 * 1024;
                         const size_t free = mallinfo2().fordblks;
                         lowestFree = std::min(lowestFree, free);
                         const auto now = std::chrono::steady_clock::now();
                         if (free - lowestFree < kWorthTrimming || now - lastTrim < std::chrono::seconds(1))
                             return;
                         malloc_trim(0);
                         lowestFree = free;
                         lastTrim = now;
                     });
    return app.exec();
}

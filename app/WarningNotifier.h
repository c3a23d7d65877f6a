#pragma once

#include "SettingsStore.h"
#include "Warnings.h"

#include <QDBusConnection>
#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class WXDesktopWindow;

// Tells the user of an official warning once, through the desktop's notification service
// (org.freedesktop.Notifications on the session bus): when a warning at or above the threshold the
// user chose appears, or is upgraded to a higher severity. A warning already told, or one that comes
// back unchanged (also after a restart, or as an update under a new id), is never told again. The
// warnings told are remembered in the settings, the newest kRemembered of them.
class WarningNotifier : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WarningNotifier)

public:
    // The "warningNotifications" setting: "severe" (the default, also for an unknown value),
    // "moderate" or "never".
    enum class Threshold { Severe, Moderate, Never };
    static inline const QString &kThresholdKey = nimbara::key::warningNotifications;
    // The warnings seen ("notifiedWarnings"), one "<id digest> <severity> <topic digest>" a line,
    // newest last.
    static inline const QString &kRememberedKey = nimbara::key::notifiedWarnings;
    static constexpr int kRemembered = 200;

    explicit WarningNotifier(const WXDesktopWindow *widget, QObject *parent = nullptr);
    ~WarningNotifier() override;

    static Threshold threshold();
    static void setThreshold(Threshold threshold);

    // The "Warning notifications" submenu with its three choices, put into the menu before the item
    // given (at its end where that is null).
    QMenu *addMenuTo(QMenu *menu, QAction *before);
    QMenu *menu() const { return m_menu; }

    // Seam for tests: the bus the notifications go to (the session bus by default).
    void setBus(const QDBusConnection &bus) { m_bus = bus; }

signals:
    // A notification was sent for this warning.
    void notified(const nimbara::Warning &warning);

private:
    void warningsDidChange();
    void notify(const nimbara::Warning &warning);

    const WXDesktopWindow *const m_widget;
    QDBusConnection m_bus;
    QMenu *m_menu = nullptr;
    QActionGroup *m_group = nullptr;
};

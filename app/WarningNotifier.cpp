#include "WarningNotifier.h"

#include "Localized.h"
#include "SettingsStore.h"
#include "WXDesktopWindow.h"
#include "WarningList.h"

#include <QActionGroup>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMenu>

#include <algorithm>

using nimbara::localized;
using nimbara::SettingsStore;
using nimbara::Warning;

namespace {

// What is remembered of a warning: ids and texts come from the network and may be long or hold line
// breaks; a digest of each is short and safe in a one-line-per-entry setting.
QString digest(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The same warning under a new id (an issuer's update gets one): same issuer, event and area.
QString topicOf(const Warning &warning)
{
    return digest(warning.issuer + u'\n' + warning.event + u'\n' + warning.area);
}

struct Remembered
{
    QString id;
    Warning::Severity severity;
    QString topic;
};

QList<Remembered> readRemembered()
{
    QList<Remembered> entries;
    const QStringList lines = SettingsStore::stringForKey(WarningNotifier::kRememberedKey).split(u'\n');
    for (const QString &line : lines) {
        const QStringList parts = line.split(u' ');
        if (parts.size() == 3)
            entries.append({parts[0], nimbara::severityOf(parts[1]), parts[2]});
    }
    return entries;
}

void writeRemembered(QList<Remembered> entries)
{
    if (entries.size() > WarningNotifier::kRemembered)
        entries.remove(0, entries.size() - WarningNotifier::kRemembered);
    QStringList lines;
    for (const Remembered &entry : entries)
        lines.append(entry.id + u' ' + nimbara::severityName(entry.severity) + u' ' + entry.topic);
    SettingsStore::setString(WarningNotifier::kRememberedKey, lines.join(u'\n'));
}

Warning::Severity lowestTold(WarningNotifier::Threshold threshold)
{
    return threshold == WarningNotifier::Threshold::Moderate ? Warning::Severity::Moderate
                                                             : Warning::Severity::Severe;
}

// The notification's urgency hint: critical ones stay until the user dismisses them.
uchar urgencyOf(Warning::Severity severity)
{
    return severity >= Warning::Severity::Severe ? 2 : 1;
}

} // namespace

WarningNotifier::WarningNotifier(const WXDesktopWindow *widget, QObject *parent)
    : QObject(parent)
    , m_widget(widget)
    , m_bus(QDBusConnection::sessionBus())
{
    connect(widget, &WXDesktopWindow::weatherDidChange, this, &WarningNotifier::warningsDidChange);
}

WarningNotifier::~WarningNotifier() = default;

WarningNotifier::Threshold WarningNotifier::threshold()
{
    const QString value = SettingsStore::stringForKey(kThresholdKey);
    if (value == u"moderate")
        return Threshold::Moderate;
    if (value == u"never")
        return Threshold::Never;
    return Threshold::Severe;
}

void WarningNotifier::setThreshold(Threshold threshold)
{
    SettingsStore::setString(kThresholdKey, threshold == Threshold::Moderate ? QStringLiteral("moderate")
                                            : threshold == Threshold::Never  ? QStringLiteral("never")
                                                                             : QStringLiteral("severe"));
}

QMenu *WarningNotifier::addMenuTo(QMenu *menu, QAction *before)
{
    m_menu = new QMenu(localized("WARNING_NOTIFICATIONS_MENU"), menu);
    m_group = new QActionGroup(m_menu);
    m_group->setExclusive(true);
    const auto choice = [this](const char *text, Threshold value) {
        QAction *action = m_menu->addAction(localized(text));
        action->setCheckable(true);
        action->setChecked(threshold() == value);
        m_group->addAction(action);
        connect(action, &QAction::triggered, this, [value] { setThreshold(value); });
    };
    choice("WARNING_NOTIFY_SEVERE", Threshold::Severe);
    choice("WARNING_NOTIFY_MODERATE", Threshold::Moderate);
    choice("WARNING_NOTIFY_NEVER", Threshold::Never);
    // A hand-edited setting may have changed since the menu was built.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const auto actions = m_group->actions();
        actions.at(int(threshold()))->setChecked(true);
    });
    menu->insertMenu(before, m_menu);
    return m_menu;
}

void WarningNotifier::warningsDidChange()
{
    const nimbara::Warnings &warnings = m_widget->shownWeather().warnings();
    if (warnings.isEmpty())
        return;
    QList<Remembered> remembered = readRemembered();
    QStringList shownIds;
    for (const Warning &warning : warnings)
        shownIds.append(digest(warning.id));
    const Threshold chosen = threshold();
    bool changed = false;
    for (const Warning &warning : warnings) {
        const QString id = digest(warning.id);
        const QString topic = topicOf(warning);
        // What was known of it: by its id; else, as an update under a new id, the newest warning of
        // the same issuer, event and area that is no longer listed (the update replaced it). One
        // still listed beside it is another warning of its own, such as the next day's.
        auto known = std::find_if(remembered.begin(), remembered.end(),
                                  [&](const Remembered &entry) { return entry.id == id; });
        for (auto it = remembered.end(); known == remembered.end() && it != remembered.begin();) {
            --it;
            if (it->topic == topic && !shownIds.contains(it->id))
                known = it;
        }
        const bool isNew = known == remembered.end();
        const bool upgraded = !isNew && warning.severity > known->severity;
        if (!isNew && !upgraded && known->id == id && known->severity == warning.severity)
            continue;
        if ((isNew || upgraded) && chosen != Threshold::Never && warning.severity >= lowestTold(chosen))
            notify(warning);
        if (!isNew)
            remembered.erase(known);
        remembered.append({id, warning.severity, topic});
        changed = true;
    }
    if (changed)
        writeRemembered(remembered);
}

void WarningNotifier::notify(const Warning &warning)
{
    // The body may be read as simple markup by the notification service: texts are escaped.
    QStringList body;
    const QString period = nimbara::WarningList::periodText(warning, QLocale());
    if (!period.isEmpty())
        body.append(period);
    if (!warning.issuer.isEmpty())
        body.append(localized("WARNING_ISSUER").arg(warning.issuer));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyOf(warning.severity)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("nimbara"));
    call << QStringLiteral("Nimbara") << quint32(0) << QStringLiteral("dialog-warning")
         << localized("WARNING_NOTIFICATION_TITLE").arg(warning.title()).toHtmlEscaped()
         << body.join(u'\n').toHtmlEscaped() << QStringList() << hints << qint32(-1);
    // Without waiting: a desktop with no notification service must not hold the widget.
    m_bus.asyncCall(call);
    emit notified(warning);
}

#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QGeoPositionInfoSource>

class QDBusError;
class QDBusServiceWatcher;

namespace nimbara {

// GeoClue2 asked over D-Bus directly. Qt's geoclue2 plugin reports every failure as an access error,
// a refusal as much as a GeoClue that holds the request because no agent runs, and only after
// D-Bus's 25 s; and it never notices GeoClue starting later. Here an AccessDenied reply is an
// AccessError, and every other failure (no answer in time, no owner of the name, GeoClue gone) a
// ClosedError: the location service is not there now. serviceAppeared() tells when it comes.
//
// No call waits for GeoClue: a GeoClue that hangs must not stop the clock and the painting. Its
// available accuracy is asked in the background when the source is made, when GeoClue comes onto the
// bus and on refreshMethods(); supportedPositioningMethods() gives the last answer (none until one
// came), and methodsChanged() tells when it changes.
class GeoClueSource : public QGeoPositionInfoSource
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeoClueSource)

public:
    // desktopId: the application's desktop file name, which GeoClue shows when it asks the user.
    GeoClueSource(const QDBusConnection &bus, const QString &desktopId, QObject *parent = nullptr);
    ~GeoClueSource() override;

    // How long GeoClue may take to answer one call; D-Bus's own 25 s by default.
    void setAnswerTimeout(int milliseconds);

    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    // GeoClue's available accuracy as it last answered; none where it did not.
    PositioningMethods supportedPositioningMethods() const override;
    // Asks GeoClue for its available accuracy again, without waiting for the answer.
    void refreshMethods();
    int minimumUpdateInterval() const override;
    Error error() const override;

signals:
    // org.freedesktop.GeoClue2 has got an owner on the bus.
    void serviceAppeared();
    // supportedPositioningMethods() answers differently now.
    void methodsChanged();

public slots:
    void startUpdates() override;
    void stopUpdates() override;
    // Only continuous updates are offered: a single one is refused at once with an error.
    void requestUpdate(int timeout = 0) override;

private slots:
    // Connected by name: QDBusConnection::connect takes no member-function pointer.
    void onLocationUpdated(const QDBusObjectPath &oldLocation, const QDBusObjectPath &newLocation);

private:
    void getClient();
    void configureAndStart();
    void readLocation(const QString &path);
    void fail(const QDBusError &error);
    // Stops the client and gives it back to GeoClue; forgetClient() only lets go of it.
    void dropClient();
    void forgetClient();
    void onServiceVanished();
    void setMethods(PositioningMethods methods);

    QDBusConnection m_bus;
    QString m_desktopId;
    QDBusServiceWatcher *m_watcher = nullptr;
    int m_answerTimeout = -1;
    QString m_clientPath;
    // Bumped whenever the client is dropped: answers that come back for an older one are stale.
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_asking = false;
    Error m_error = NoError;
    QGeoPositionInfo m_lastPosition;
    PositioningMethods m_methods = NoPositioningMethods;
    // Bumped by every question about the methods: only the latest one's answer counts.
    quint64 m_methodsQuestion = 0;
};

} // namespace nimbara

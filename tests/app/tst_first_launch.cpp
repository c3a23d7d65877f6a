#include "PrivateXServer.h"
#include "ProgramOutput.h"
#include "WidgetHome.h"
#include "X11Windows.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

namespace {
// Where the first launch puts the widget on this test's screen (no panel: the work area is the
// screen), at the size its interface definition gives.
const QRect kFirstFrame(100, 100, 720, 160);
} // namespace

// The real executable's first launch under a window manager that places the windows it is given
// no place for (openbox), on an X server of this test's own: the widget shows at the program's
// place, that frame is saved when the user never moved it, and the next launch shows it there again.
class TestFirstLaunch : public QObject
{
    Q_OBJECT

private slots:
    void unmovedFirstFrame_isSavedAndShownAgain();

private:
    // Starts the widget in the home, waits until its window shows, and gives its frame; ends it
    // with SIGTERM as a session does, which saves the frame.
    QRect runUntilShown(const WidgetHome &home);
};

QRect TestFirstLaunch::runUntilShown(const WidgetHome &home)
{
    QProcess widget;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    home.addTo(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    widget.setProcessEnvironment(env);
    widget.setProcessChannelMode(QProcess::ForwardedChannels);
    widget.start(QStringLiteral(NIMBARA_EXECUTABLE), {});
    if (!widget.waitForStarted())
        return {};
    QString id;
    QRect frame;
    // The manager has placed the window by the time it is mapped; its last words may come later.
    if (QTest::qWaitFor([&] { return !(id = widgetWindow(widget.processId())).isEmpty(); }, 20000)) {
        QTest::qWait(500);
        frame = windowGeometry(id);
    }
    ::kill(static_cast<pid_t>(widget.processId()), SIGTERM);
    if (!widget.waitForFinished(20000) || widget.exitCode() != 0)
        return {};
    return frame;
}

void TestFirstLaunch::unmovedFirstFrame_isSavedAndShownAgain()
{
    const WidgetHome home;
    QVERIFY(home.isValid());

    const QRect first = runUntilShown(home);
    QCOMPARE(first, kFirstFrame);
    // The frame shown is the frame saved, though the user never moved it.
    QCOMPARE(home.savedFrame(), QRectF(first));

    QCOMPARE(runUntilShown(home), first);
    QCOMPARE(home.savedFrame(), QRectF(first));
}

int main(int argc, char *argv[])
{
    for (const char *program : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            qWarning("%s is missing", program);
            return 1;
        }
    }
    PrivateXServer server;
    if (!server.start(QSize(1280, 800)))
        return 1;
    return PrivateXServer::execUnderWindowManager<TestFirstLaunch>(argc, argv, QStringLiteral("openbox"));
}

#include "tst_first_launch.moc"

#include "SwayFixture.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QSettings>
#include <QWidget>

// The widget on sway (wlroots), headless, as a layer-shell surface: by grim's screenshots of the
// outputs and by the settings it leaves; and its start where Qt's Wayland plugin is missing.
namespace {
const QRect kFrame(100, 100, 720, 160);
const QColor kNormalWindow(0xc0, 0x30, 0x30);
// The pointer's place out of the way of the screenshots.
const QPoint kPark(1270, 790);

// Whether the widget's text shows within `area` and nowhere else (the pointer's corner left out).
bool textOnlyIn(const QRect &area)
{
    const QImage image = sway::screenshot();
    const int inside = sway::textPixels(image, area);
    const int all = sway::textPixels(image, image.rect()) -
                    sway::textPixels(image, QRect(kPark - QPoint(40, 40), QSize(80, 80)));
    return inside > 500 && all == inside;
}
} // namespace

class TestSway : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void locked_atSavedFrameBelowNormalWindows_settingsUntouched();
    void unlocked_dragMovesAndResizeKeepsProportion();
    void german_screenshot();
    void waylandPluginMissing_startsThroughX11OrEndsInOneLine();
    void twoOutputs_startWithoutSecond_thenShownOnSecond();

private:
    QProcess *startWidget(const QString &language = QStringLiteral("en_US.UTF-8"),
                          const QStringList &arguments = {});
    void waitForText(const QRect &area);
    void terminate(QProcess *widget);
    void unlock();
    std::unique_ptr<WidgetHome> m_home;
    QList<QProcess *> m_processes;
};

void TestSway::init()
{
    sway::pointerTo(kPark);
    m_home = std::make_unique<WidgetHome>(kFrame);
    QVERIFY(m_home->isValid());
}

void TestSway::cleanup()
{
    for (QProcess *process : std::as_const(m_processes)) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
    m_processes.clear();
}

QProcess *TestSway::startWidget(const QString &language, const QStringList &arguments)
{
    auto process = new QProcess;
    QProcessEnvironment env = sway::clientEnvironment();
    m_home->addTo(env);
    env.insert(QStringLiteral("LANG"), language);
    env.insert(QStringLiteral("LANGUAGE"), language.section(QLatin1Char('.'), 0, 0));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(NIMBARA_EXECUTABLE), arguments);
    m_processes.append(process);
    return process;
}

void TestSway::waitForText(const QRect &area)
{
    QTRY_VERIFY_WITH_TIMEOUT(textOnlyIn(area), 20000);
}

void TestSway::terminate(QProcess *widget)
{
    ::kill(static_cast<pid_t>(widget->processId()), SIGTERM);
    QVERIFY(widget->waitForFinished(20000));
    QCOMPARE(widget->exitCode(), 0);
}

void TestSway::unlock()
{
    // A second start toggles the lock of the running one and leaves.
    QProcess *again = startWidget();
    QVERIFY(again->waitForFinished(20000));
    QCOMPARE(again->exitCode(), 0);
}

void TestSway::locked_atSavedFrameBelowNormalWindows_settingsUntouched()
{
    QProcess *widget = startWidget();
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    const QImage image = sway::screenshot(QStringLiteral("locked"));
    // The text is at the saved frame; the background shows around it and through the box.
    QCOMPARE(image.pixelColor(kFrame.right() - 4, kFrame.bottom() - 4), sway::kBackground);
    QCOMPARE(image.pixelColor(kFrame.topLeft() - QPoint(4, 4)), sway::kBackground);

    // A normal window (sway tiles it over the whole output) covers the widget.
    QWidget normal;
    normal.setWindowTitle(QStringLiteral("normal"));
    QPalette palette;
    palette.setColor(QPalette::Window, kNormalWindow);
    normal.setPalette(palette);
    normal.setAutoFillBackground(true);
    normal.show();
    QTRY_COMPARE_WITH_TIMEOUT(sway::screenshot().pixelColor(kFrame.center()), kNormalWindow, 20000);
    const QImage covered = sway::screenshot(QStringLiteral("under-normal-window"));
    QCOMPARE(sway::textPixels(covered, kFrame), 0);
    normal.hide();
    waitForText(kFrame);

    // Nothing sway did reaches the settings.
    terminate(widget);
    QCOMPARE(m_home->savedFrame(), QRectF(kFrame));
}

void TestSway::unlocked_dragMovesAndResizeKeepsProportion()
{
    QProcess *widget = startWidget();
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    unlock();
    // Unlocked, the dark box shows behind the text.
    const QPoint boxPoint = kFrame.topLeft() + QPoint(4, 150);
    QTRY_VERIFY_WITH_TIMEOUT(
        sway::screenshot().pixelColor(boxPoint).lightness() < sway::kBackground.lightness() - 10, 20000);
    sway::screenshot(QStringLiteral("unlocked"));

    // Dragged by the weather line: the surface follows.
    const QPoint by(150, 100);
    sway::drag(kFrame.topLeft() + QPoint(300, 60), kFrame.topLeft() + QPoint(300, 60) + by, kPark);
    const QRect moved = kFrame.translated(by);
    const bool followed = QTest::qWaitFor([&moved] { return textOnlyIn(moved); }, 10000);
    sway::screenshot(QStringLiteral("dragged"));
    QVERIFY(followed);

    // Resized by the right edge: wider, and taller in proportion.
    sway::drag(QPoint(moved.right() - 1, moved.center().y()),
               QPoint(moved.right() - 1 + 90, moved.center().y()), kPark);
    QTest::qWait(300);
    sway::screenshot(QStringLiteral("resized"));

    terminate(widget);
    const QRectF saved = m_home->savedFrame();
    QCOMPARE(saved.topLeft(), QPointF(moved.topLeft()));
    const qreal width = saved.width();
    const qreal height = saved.height();
    QVERIFY2(width > kFrame.width() + 60, qPrintable(QString::number(width)));
    QVERIFY2(qAbs(width / kFrame.width() * kFrame.height() - height) <= 1.0,
             qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
}

void TestSway::german_screenshot()
{
    QProcess *widget = startWidget(QStringLiteral("de_DE.UTF-8"));
    QVERIFY(widget->waitForStarted());
    waitForText(kFrame);
    QTest::qWait(300);
    sway::screenshot(QStringLiteral("locked-de"));
    terminate(widget);
}

void TestSway::waylandPluginMissing_startsThroughX11OrEndsInOneLine()
{
    // Qt's platform plugins as a machine without qt6-wayland has them: its folder seen through a
    // private mount namespace, with everything but the Wayland plugins.
    const QString platforms = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    QTemporaryDir without;
    QVERIFY(without.isValid());
    const QStringList plugins = QDir(platforms).entryList({QStringLiteral("*.so")}, QDir::Files);
    QVERIFY(plugins.contains(QStringLiteral("libqwayland-generic.so")));
    for (const QString &plugin : plugins) {
        if (!plugin.startsWith(QLatin1String("libqwayland")))
            QVERIFY(QFile::copy(platforms + QLatin1Char('/') + plugin, without.filePath(plugin)));
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    QVERIFY2(!display.isEmpty(), "the test needs the X display it is given");

    const auto startHidden = [&](bool withDisplay) {
        auto process = new QProcess;
        QProcessEnvironment env = sway::clientEnvironment();
        m_home->addTo(env);
        if (withDisplay)
            env.insert(QStringLiteral("DISPLAY"), display);
        process->setProcessEnvironment(env);
        // Root binds in a namespace of its own; anyone else in a user namespace, as root there.
        QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"),
                              QStringLiteral("private")};
        if (::geteuid() != 0)
            arguments.append(QStringLiteral("--map-root-user"));
        arguments += {QStringLiteral("sh"),
                      QStringLiteral("-c"),
                      QStringLiteral("mount --bind \"$1\" \"$2\" && exec \"$3\""),
                      QStringLiteral("sh"),
                      without.path(),
                      platforms,
                      QStringLiteral(NIMBARA_EXECUTABLE)};
        process->start(QStringLiteral("unshare"), arguments);
        m_processes.append(process);
        return process;
    };
    const QString fallback =
        QStringLiteral("Qt's Wayland platform plugin is not installed: the widget runs "
                       "through XWayland (install qt6-wayland for the native Wayland path)");

    // With an X display at hand: the widget starts on it and says so, once.
    QProcess *widget = startHidden(true);
    QVERIFY(widget->waitForStarted());
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += widget->readAllStandardError()).contains("got new location"), 20000);
    QCOMPARE(widget->state(), QProcess::Running);
    QCOMPARE(log.count(fallback.toUtf8()), 1);
    QVERIFY2(!log.contains("Could not find the Qt platform plugin"), log.constData());
    terminate(widget);

    // With neither: one line, and exit status 1 instead of an abort.
    QProcess *alone = startHidden(false);
    QVERIFY(alone->waitForFinished(20000));
    QCOMPARE(alone->exitStatus(), QProcess::NormalExit);
    QCOMPARE(alone->exitCode(), 1);
    const QList<QByteArray> lines = alone->readAllStandardError().trimmed().split('\n');
    QCOMPARE(lines,
             QList<QByteArray>{QByteArrayLiteral(
                 "Qt's Wayland platform plugin is not installed (package qt6-wayland) and no X display "
                 "is set: the widget cannot start")});
}

void TestSway::twoOutputs_startWithoutSecond_thenShownOnSecond()
{
    // Saved on a second output to the right of the first, in the layout's coordinates.
    const QRect moved = kFrame.translated(1300, 60);
    {
        QSettings saved = m_home->settings();
        saved.setValue(QStringLiteral("originX"), float(moved.x()));
        saved.setValue(QStringLiteral("originY"), float(moved.y()));
    }

    // That output not there (sway 1.7 takes no headless output out of the layout once made, so
    // this start comes first): the widget shows on the first, its offset clamped to it, and the
    // saved place stays for when the output returns.
    QProcess *widget = startWidget();
    QVERIFY(widget->waitForStarted());
    const QRect fallback(QPoint(1280 - kFrame.width(), moved.y()), kFrame.size());
    const bool shown = QTest::qWaitFor([&fallback] { return textOnlyIn(fallback); }, 20000);
    sway::screenshot(QStringLiteral("second-output-gone"));
    QVERIFY(shown);
    terminate(widget);
    QCOMPARE(m_home->savedFrame().topLeft(), QPointF(moved.topLeft()));

    // The second output there: shown on it, where it was saved.
    QVERIFY(!sway::addOutput(QPoint(1280, 0)).isEmpty());
    sway::pointerTo(kPark);
    widget = startWidget();
    QVERIFY(widget->waitForStarted());
    const bool there = QTest::qWaitFor([&moved] { return textOnlyIn(moved); }, 20000);
    sway::screenshot(QStringLiteral("second-output"));
    QVERIFY(there);
    terminate(widget);
    QCOMPARE(m_home->savedFrame().topLeft(), QPointF(moved.topLeft()));
}

int main(int argc, char *argv[])
{
    return sway::run<TestSway>(argc, argv);
}

#include "tst_sway.moc"

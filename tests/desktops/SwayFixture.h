#pragma once

#include "WidgetHome.h"
#include "virtual-pointer-client-protocol.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <wayland-client.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <unistd.h>

// sway (wlroots), headless, for the tests of the real executable on a Wayland compositor: its
// outputs by grim's screenshots, its tree through swaymsg, a pointer device of the test's own. sway
// refuses to run as root: as root it runs as nobody, with a runtime directory of its own.
namespace sway {

// BTN_LEFT and BTN_RIGHT of linux/input-event-codes.h.
constexpr uint32_t kLeftButton = 0x110;
constexpr uint32_t kRightButton = 0x111;
inline const QColor kBackground(0x20, 0x40, 0x60);

struct Sway
{
    QTemporaryDir dir;
    QString runtime;
    QString ipc;
    qint64 pid = 0;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
    zwlr_virtual_pointer_v1 *pointer = nullptr;
    // The layout the pointer's absolute positions span.
    QSize layout{1280, 800};
    uint32_t time = 1;
};

inline Sway *&instance()
{
    static Sway *running = nullptr;
    return running;
}

// The environment of a client of this sway: no X display, Qt left to choose.
inline QProcessEnvironment clientEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("NIMBARA_PLATFORM"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), instance()->runtime);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
    env.insert(QStringLiteral("SWAYSOCK"), instance()->ipc);
    return env;
}

inline QByteArray swaymsgOutput(const QStringList &command, bool *ok = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("swaymsg"), command);
    const bool finished = process.waitForFinished(10000) && process.exitCode() == 0;
    if (ok)
        *ok = finished;
    return process.readAllStandardOutput();
}

inline bool swaymsg(const QStringList &command)
{
    bool ok = false;
    swaymsgOutput(command, &ok);
    return ok;
}

// A new headless output of 1280×800 at `position` in the layout, which the pointer's absolute
// positions then span as well; its name, or an empty one where sway made none.
inline QString addOutput(const QPoint &position)
{
    const QByteArray before = swaymsgOutput({QStringLiteral("-t"), QStringLiteral("get_outputs")});
    if (!swaymsg({QStringLiteral("create_output")}))
        return {};
    QString added;
    const QJsonArray outputs =
        QJsonDocument::fromJson(swaymsgOutput({QStringLiteral("-t"), QStringLiteral("get_outputs")})).array();
    for (const QJsonValue &output : outputs) {
        const QString name = output.toObject().value(QStringLiteral("name")).toString();
        if (!before.contains(name.toUtf8()))
            added = name;
    }
    if (added.isEmpty() ||
        !swaymsg({QStringLiteral("output"), added, QStringLiteral("resolution"), QStringLiteral("1280x800"),
                  QStringLiteral("position"), QString::number(position.x()), QString::number(position.y()),
                  QStringLiteral("bg"), QStringLiteral("#204060"), QStringLiteral("solid_color")}))
        return {};
    Sway *running = instance();
    running->layout = running->layout.expandedTo(QSize(position.x() + 1280, position.y() + 800));
    return added;
}

// Every node of sway's tree (floating ones too) that a process owns, as sway reports it.
inline QList<QJsonObject> windowsOf(qint64 pid)
{
    const QJsonDocument tree =
        QJsonDocument::fromJson(swaymsgOutput({QStringLiteral("-t"), QStringLiteral("get_tree")}));
    QList<QJsonObject> found;
    const std::function<void(const QJsonObject &)> visit = [&](const QJsonObject &node) {
        if (node.value(QStringLiteral("pid")).toInteger() == pid)
            found.append(node);
        for (const char *children : {"nodes", "floating_nodes"}) {
            const QJsonArray list = node.value(QLatin1String(children)).toArray();
            for (const QJsonValue &child : list)
                visit(child.toObject());
        }
    };
    visit(tree.object());
    return found;
}

inline QRect rectOf(const QJsonObject &node, const char *key = "rect")
{
    const QJsonObject rect = node.value(QLatin1String(key)).toObject();
    return {rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
            rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt()};
}

// A grim screenshot of the whole layout; kept next to the test under `name` for a person to look at.
inline QImage screenshot(const QString &name = {})
{
    QProcess grim;
    grim.setProcessEnvironment(clientEnvironment());
    const QString file = instance()->dir.filePath(QStringLiteral("shot.png"));
    grim.start(QStringLiteral("grim"), {file});
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
        return {};
    QImage image(file);
    if (!name.isEmpty())
        image.save(QStringLiteral("sway-%1.png").arg(name));
    return image;
}

// Pixels of the widget's white text within `area`: anything far brighter than the background.
inline int textPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++count;
        }
    }
    return count;
}

// Pixels that differ between two screenshots within `area`.
inline int changedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int count = 0;
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                ++count;
        }
    }
    return count;
}

// The test's pointer device, each event closed by a frame as a real device does (clients wait for
// the frame before they act).
inline void pointerTo(const QPoint &at)
{
    Sway *running = instance();
    zwlr_virtual_pointer_v1_motion_absolute(
        running->pointer, ++running->time, static_cast<uint32_t>(at.x()), static_cast<uint32_t>(at.y()),
        static_cast<uint32_t>(running->layout.width()), static_cast<uint32_t>(running->layout.height()));
    zwlr_virtual_pointer_v1_frame(running->pointer);
    wl_display_roundtrip(running->display);
    QTest::qWait(50);
}

inline void button(uint32_t code, bool pressed)
{
    Sway *running = instance();
    zwlr_virtual_pointer_v1_button(running->pointer, ++running->time, code, pressed ? 1 : 0);
    zwlr_virtual_pointer_v1_frame(running->pointer);
    wl_display_roundtrip(running->display);
    QTest::qWait(100);
}

inline void click(const QPoint &at, uint32_t code = kLeftButton)
{
    pointerTo(at);
    button(code, true);
    button(code, false);
}

inline void drag(const QPoint &from, const QPoint &to, const QPoint &park)
{
    pointerTo(from);
    button(kLeftButton, true);
    for (int step = 1; step <= 4; ++step)
        pointerTo(from + (to - from) * step / 4);
    button(kLeftButton, false);
    // Out of the way of the screenshots.
    pointerTo(park);
}

namespace detail {
inline void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        *static_cast<zwlr_virtual_pointer_manager_v1 **>(data) =
            static_cast<zwlr_virtual_pointer_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
inline void registryRemove(void *, wl_registry *, uint32_t) {}
inline const wl_registry_listener kRegistry{registryGlobal, registryRemove};
} // namespace detail

inline bool start(Sway *sway)
{
    instance() = sway;
    const QString runtime = sway->dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(sway->dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ExeOther | QFile::ReadOther);
    sway->runtime = runtime;
    const QString config = sway->dir.filePath(QStringLiteral("sway.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("output HEADLESS-1 resolution 1280x800 position 0 0 bg #204060 solid_color\n"
               "xwayland disable\n"
               "default_border none\n"
               "seat seat0 hide_cursor 0\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    QStringList command{QStringLiteral("env"),
                        QStringLiteral("-i"),
                        QStringLiteral("PATH=/usr/bin:/bin"),
                        QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                        QStringLiteral("WLR_BACKENDS=headless"),
                        QStringLiteral("WLR_RENDERER=pixman"),
                        QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
                        QStringLiteral("HOME=") + sway->dir.path(),
                        QStringLiteral("sway"),
                        QStringLiteral("-c"),
                        config};
    if (::geteuid() == 0) {
        // sway refuses root: the compositor runs as nobody, in a runtime directory it owns.
        if (::chown(QFile::encodeName(runtime).constData(), 65534, 65534) != 0)
            return false;
        command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")} +
                  command;
        command.prepend(QStringLiteral("setpriv"));
    }
    // Its output in a file: a detached sway that outlives a killed test holds no pipe of the test's.
    QProcess launcher;
    launcher.setProgram(command.takeFirst());
    launcher.setArguments(command);
    launcher.setStandardOutputFile(sway->dir.filePath(QStringLiteral("sway.log")));
    launcher.setStandardErrorFile(sway->dir.filePath(QStringLiteral("sway.log")), QIODevice::Append);
    if (!launcher.startDetached(&sway->pid))
        return false;
    // Bounded: the socket and the control socket appear within seconds.
    for (int wait = 0; wait < 200; ++wait) {
        const QStringList ipc = QDir(runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (QFile::exists(runtime + QStringLiteral("/wayland-1")) && !ipc.isEmpty()) {
            sway->ipc = runtime + QLatin1Char('/') + ipc.first();
            break;
        }
        QThread::msleep(50);
    }
    if (sway->ipc.isEmpty())
        return false;

    // A pointer device of the test's own: without one the seat has no pointer for the cursor
    // commands to drive.
    sway->display = wl_display_connect(QFile::encodeName(runtime + QStringLiteral("/wayland-1")).constData());
    if (!sway->display)
        return false;
    sway->registry = wl_display_get_registry(sway->display);
    wl_registry_add_listener(sway->registry, &detail::kRegistry, &sway->manager);
    wl_display_roundtrip(sway->display);
    if (!sway->manager)
        return false;
    sway->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(sway->manager, nullptr);
    wl_display_roundtrip(sway->display);
    return true;
}

inline void stop(Sway *sway)
{
    if (sway->pointer)
        zwlr_virtual_pointer_v1_destroy(sway->pointer);
    if (sway->manager)
        zwlr_virtual_pointer_manager_v1_destroy(sway->manager);
    if (sway->registry)
        wl_registry_destroy(sway->registry);
    if (sway->display)
        wl_display_disconnect(sway->display);
    if (sway->pid > 0) {
        ::kill(static_cast<pid_t>(sway->pid), SIGTERM);
        for (int wait = 0; wait < 100 && ::kill(static_cast<pid_t>(sway->pid), 0) == 0; ++wait)
            QThread::msleep(50);
    }
}

// Runs the test object's cases on a sway of their own, their own windows ordinary Wayland windows
// on it; 1 where a tool is missing or sway does not start.
template <typename Test>
int run(int argc, char *argv[])
{
    for (const char *program : {"sway", "swaymsg", "grim", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            qWarning("%s is missing", program);
            return 1;
        }
    }
    Sway running;
    int status = 1;
    if (start(&running)) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(running.runtime));
        qputenv("WAYLAND_DISPLAY", "wayland-1");
        qputenv("QT_QPA_PLATFORM", "wayland");
        QApplication app(argc, argv);
        Test test;
        status = QTest::qExec(&test, argc, argv);
    } else {
        qWarning("sway did not start");
    }
    stop(&running);
    return status;
}

} // namespace sway

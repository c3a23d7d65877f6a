#include "WaylandShell.h"

#include "Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>

namespace nimbara {

namespace {
constexpr char kModuleName[] = "nimbara-wayland.so";
constexpr char kEntryName[] = "nimbara_wayland_shell";

struct Module
{
    std::unique_ptr<QLibrary> library;
    WaylandShell *shell = nullptr;
    bool tried = false;
};

Module &module()
{
    static Module instance;
    return instance;
}

// Beside the executable (the build tree), then the library folder relative to it (an install under
// any prefix), then the folder the build installs to.
QStringList moduleCandidates()
{
    // Read before the application object exists, which would otherwise tell the executable's folder.
    const QString executableDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    return {QDir(executableDir).filePath(QLatin1String(kModuleName)),
            QDir::cleanPath(executableDir + QStringLiteral("/../" NIMBARA_MODULE_LIBDIR "/") +
                            QLatin1String(kModuleName)),
            QStringLiteral(NIMBARA_MODULE_INSTALL_DIR "/") + QLatin1String(kModuleName)};
}
} // namespace

WaylandShell *waylandShell()
{
    Module &loaded = module();
    if (loaded.tried)
        return loaded.shell;
    loaded.tried = true;
    QString error;
    for (const QString &path : moduleCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        auto library = std::make_unique<QLibrary>(path);
        auto entry = reinterpret_cast<NimbaraWaylandShellEntry>(library->resolve(kEntryName));
        if (!entry) {
            error = library->errorString();
            continue;
        }
        loaded.shell = entry();
        loaded.library = std::move(library);
        return loaded.shell;
    }
    log(QStringLiteral("the Wayland module %1 cannot be loaded%2: the widget takes the X11 path")
            .arg(QLatin1String(kModuleName),
                 error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error)));
    return nullptr;
}

void releaseWaylandShell()
{
    Module &loaded = module();
    loaded.shell = nullptr;
    if (loaded.library)
        loaded.library->unload();
    loaded.library.reset();
    loaded.tried = false;
}

} // namespace nimbara

#include "LayerSurface.h"
#include "WaylandShell.h"

#include <QWidget>

#include <wayland-client.h>

#include <cstring>

namespace nimbara {

namespace {
const QString kLayerName = QStringLiteral("nimbara-layer-surface");

void noteGlobal(void *data, wl_registry * /*registry*/, uint32_t /*name*/, const char *interface,
                uint32_t /*version*/)
{
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        *static_cast<bool *>(data) = true;
}

void forgetGlobal(void * /*data*/, wl_registry * /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener{noteGlobal, forgetGlobal};

class Shell final : public WaylandShell
{
public:
    bool compositorOffersLayerShell() override
    {
        wl_display *display = wl_display_connect(nullptr);
        if (!display)
            return false;
        bool offered = false;
        wl_registry *registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &kRegistryListener, &offered);
        wl_display_roundtrip(display);
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return offered;
    }

    void keepOnBottomLayer(QWidget *window) override
    {
        if (window->findChild<QObject *>(kLayerName, Qt::FindDirectChildrenOnly))
            return;
        auto *layer = new LayerSurface(window);
        layer->setObjectName(kLayerName);
    }
};
} // namespace

} // namespace nimbara

extern "C" Q_DECL_EXPORT nimbara::WaylandShell *nimbara_wayland_shell()
{
    static nimbara::Shell shell;
    return &shell;
}

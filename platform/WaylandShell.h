#pragma once

class QWidget;

namespace nimbara {

// The widget's Wayland side: the layer-shell probe, the layer surface, and the popups (menus,
// tooltips) of that surface. It lives in a module of its own, nimbara-wayland.so, which only the
// Wayland path loads, so that an X11 session never maps the Wayland client library.
class WaylandShell
{
public:
    virtual ~WaylandShell() = default;

    // Whether the compositor that WAYLAND_DISPLAY names advertises zwlr_layer_shell_v1. Needs no
    // application object: it asks over a connection of its own.
    virtual bool compositorOffersLayerShell() = 0;
    // Keeps a top-level window on the compositor's bottom layer, its menus and tooltips as popups of
    // that surface (see LayerSurface). Needs Qt's Wayland platform; a no-op without a layer shell.
    virtual void keepOnBottomLayer(QWidget *window) = 0;
};

// The module's shell, loaded at the first call (from beside the executable, or from the library
// folder it is installed in); null where the module cannot be loaded, which is said in the log.
WaylandShell *waylandShell();
// Unloads the module again, where the X11 path was chosen after asking the compositor.
void releaseWaylandShell();

} // namespace nimbara

// The module's one entry point.
extern "C" {
using NimbaraWaylandShellEntry = nimbara::WaylandShell *(*)();
}

#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <vector>

class QWidget;
class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_seat;
struct wl_surface;
struct xdg_popup;
struct xdg_surface;
struct xdg_wm_base;
struct zwlr_layer_surface_v1;

namespace nimbara {

// The menus and tooltips of a layer surface's window, as xdg_popups of that surface. Qt 6.4 finds no
// shell parent for them (it knows no layer role) and would make each an xdg_toplevel, which a tiling
// compositor tiles over the workspace. Here each such popup gets Qt::BypassWindowManagerHint as it
// shows, so that Qt gives it a role-less surface, and before its first buffer that surface becomes
// an xdg_popup: parented with zwlr_layer_surface_v1.get_popup (a submenu: to its menu's popup),
// placed where Qt put it, flipped or slid by the compositor at the output's edges. A menu grabs the
// seat with the serial of the input that opened it: a click outside or Esc dismisses it, and the
// keyboard reaches its entries.
//
// A popup is the window's when it is a child of it or of one of its popups, or when it shows with no
// parent while the pointer is over the window or over the window itself (its context menu).
class LayerPopups : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayerPopups)

public:
    LayerPopups(QWidget *window, wl_display *display, wl_event_queue *queue, xdg_wm_base *shell);
    ~LayerPopups() override;

    // The window's layer surface; null while it has none.
    void setParentSurface(zwlr_layer_surface_v1 *layer);

    // The listeners' entry points (C callbacks).
    static void surfaceConfigured(void *data, xdg_surface *surface, uint32_t serial);
    static void popupConfigured(void *data, xdg_popup *popup, int32_t x, int32_t y, int32_t width,
                                int32_t height);
    static void popupDone(void *data, xdg_popup *popup);
    static void popupRepositioned(void *data, xdg_popup *popup, uint32_t token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Popup
    {
        LayerPopups *owner = nullptr;
        QPointer<QWidget> widget;
        QPointer<QWindow> handle;
        Popup *parent = nullptr;
        wl_surface *surface = nullptr;
        xdg_surface *xdgSurface = nullptr;
        xdg_popup *popup = nullptr;
        // Where the compositor placed it, relative to its parent, once configured.
        QPoint placed;
        bool configured = false;
    };

    bool belongsToWindow(QWidget *popup) const;
    Popup *adopted(const QWidget *widget) const;
    void attach(QWidget *widget);
    void detach(QWidget *widget);
    void destroyRole(Popup *popup);
    QPoint originOf(const Popup *popup) const;

    const QPointer<QWidget> m_window;
    wl_display *const m_display;
    wl_event_queue *const m_queue;
    xdg_wm_base *const m_shell;
    zwlr_layer_surface_v1 *m_layer = nullptr;
    // The popups that took the role, in the order they were made (the topmost last).
    std::vector<std::unique_ptr<Popup>> m_popups;
};

} // namespace nimbara

#include "LayerPopups.h"

#include "layer-shell-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>

namespace nimbara {

namespace {
const xdg_surface_listener kSurfaceListener{&LayerPopups::surfaceConfigured};
const xdg_popup_listener kPopupListener{&LayerPopups::popupConfigured, &LayerPopups::popupDone,
                                        &LayerPopups::popupRepositioned};

bool isPopupWindow(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Popup || type == Qt::ToolTip);
}
} // namespace

LayerPopups::LayerPopups(QWidget *window, wl_display *display, wl_event_queue *queue, xdg_wm_base *shell)
    : QObject(window)
    , m_window(window)
    , m_display(display)
    , m_queue(queue)
    , m_shell(shell)
{
    // Popups show and hide all over the application; only the window's own are taken.
    qApp->installEventFilter(this);
}

LayerPopups::~LayerPopups()
{
    qApp->removeEventFilter(this);
    while (!m_popups.empty())
        destroyRole(m_popups.back().get());
}

void LayerPopups::setParentSurface(zwlr_layer_surface_v1 *layer)
{
    // Popups of a surface that is gone went with it: the compositor dismissed them.
    if (layer != m_layer) {
        while (!m_popups.empty()) {
            QPointer<QWidget> widget = m_popups.back()->widget;
            destroyRole(m_popups.back().get());
            if (widget)
                widget->close();
        }
    }
    m_layer = layer;
}

bool LayerPopups::belongsToWindow(QWidget *popup) const
{
    if (!m_window || !m_layer)
        return false;
    for (QWidget *parent = popup->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == m_window || adopted(parent))
            return true;
    }
    // The context menu has no parent: it is the window's when the window has the pointer, or when it
    // opens over the window (the menu verb's, the pointer being elsewhere), flipped or not.
    // Both in Qt's idea of global positions, by which it placed the popup.
    const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    return !popup->parentWidget() && (m_window->underMouse() || window.intersects(popup->geometry()));
}

LayerPopups::Popup *LayerPopups::adopted(const QWidget *widget) const
{
    const auto found = std::find_if(m_popups.begin(), m_popups.end(),
                                    [widget](const auto &popup) { return popup->widget == widget; });
    return found == m_popups.end() ? nullptr : found->get();
}

bool LayerPopups::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Before Qt shows the window, which is when it decides on a shell surface.
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && isPopupWindow(widget)) {
            QWindow *handle = widget->windowHandle();
            if (handle && belongsToWindow(widget)) {
                handle->setFlag(Qt::BypassWindowManagerHint, true);
                widget->setProperty("nimbaraLayerPopup", true);
            } else if (handle && widget->property("nimbaraLayerPopup").toBool()) {
                // Shown elsewhere this time (the tray's menu, say): an ordinary popup of Qt's.
                handle->setFlag(Qt::BypassWindowManagerHint, false);
                widget->setProperty("nimbaraLayerPopup", false);
            }
        }
        break;
    case QEvent::Expose:
        // Before Qt paints the new surface's first buffer.
        if (auto *handle = qobject_cast<QWindow *>(watched); handle && handle->isVisible()) {
            auto *widget = QWidget::find(handle->winId());
            if (widget && widget->property("nimbaraLayerPopup").toBool())
                attach(widget);
        }
        break;
    case QEvent::Hide:
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && adopted(widget))
            detach(widget);
        break;
    default:
        break;
    }
    return false;
}

QPoint LayerPopups::originOf(const Popup *popup) const
{
    // Where Qt believes the parent is, which is what it placed the popup by: on Wayland that need
    // not be where the compositor shows it, but the offset between the two is what counts.
    const QWidget *parent = popup ? popup->widget.data() : m_window.data();
    return parent ? parent->mapToGlobal(QPoint(0, 0)) : QPoint();
}

void LayerPopups::attach(QWidget *widget)
{
    QWindow *handle = widget->windowHandle();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", handle));
    if (!surface || !m_layer)
        return;
    if (Popup *known = adopted(widget)) {
        if (known->surface == surface)
            return;
        detach(widget);
    }
    Popup *parent = nullptr;
    for (QWidget *above = widget->parentWidget(); above && !parent; above = above->parentWidget())
        parent = adopted(above);

    auto popup = std::make_unique<Popup>();
    popup->owner = this;
    popup->widget = widget;
    popup->handle = handle;
    popup->parent = parent;
    popup->surface = surface;

    xdg_positioner *positioner = xdg_wm_base_create_positioner(m_shell);
    xdg_positioner_set_size(positioner, std::max(1, widget->width()), std::max(1, widget->height()));
    // At the point Qt chose (it already keeps the popup on the screen it knows); the compositor
    // flips or slides it where that is not enough.
    const QPoint at = widget->geometry().topLeft() - originOf(parent);
    xdg_positioner_set_anchor_rect(positioner, at.x(), at.y(), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X |
                                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
                                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);

    popup->xdgSurface = xdg_wm_base_get_xdg_surface(m_shell, surface);
    // Its configure is awaited below, on this object's queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(popup->xdgSurface), m_queue);
    xdg_surface_add_listener(popup->xdgSurface, &kSurfaceListener, popup.get());
    popup->popup =
        xdg_surface_get_popup(popup->xdgSurface, parent ? parent->xdgSurface : nullptr, positioner);
    xdg_positioner_destroy(positioner);
    // Dismissals come at any time: they are dispatched with Qt's own events, on the main thread.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(popup->popup), nullptr);
    xdg_popup_add_listener(popup->popup, &kPopupListener, popup.get());
    if (!parent)
        zwlr_layer_surface_v1_get_popup(m_layer, popup->popup);
    // A menu takes the seat, with the serial of the press (or key) that opened it.
    if (widget->windowType() == Qt::Popup) {
        auto *seat = static_cast<wl_seat *>(native->nativeResourceForIntegration("wl_seat"));
        const auto serial =
            static_cast<uint32_t>(reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")));
        if (seat)
            xdg_popup_grab(popup->popup, seat, serial);
    }
    m_popups.push_back(std::move(popup));
    wl_surface_commit(surface);
    // The compositor answers the commit with a configure, which must be acknowledged before Qt
    // attaches the first buffer.
    wl_display_roundtrip_queue(m_display, m_queue);
}

void LayerPopups::detach(QWidget *widget)
{
    Popup *popup = adopted(widget);
    if (!popup)
        return;
    // Nested popups go from the topmost down: its children first.
    const auto descends = [popup](const Popup *candidate) {
        for (const Popup *p = candidate; p; p = p->parent) {
            if (p == popup)
                return true;
        }
        return false;
    };
    for (auto it = m_popups.rbegin(); it != m_popups.rend();) {
        Popup *candidate = it->get();
        ++it;
        if (descends(candidate))
            destroyRole(candidate);
    }
}

void LayerPopups::destroyRole(Popup *popup)
{
    if (popup->popup)
        xdg_popup_destroy(popup->popup);
    if (popup->xdgSurface)
        xdg_surface_destroy(popup->xdgSurface);
    for (auto &other : m_popups) {
        if (other->parent == popup)
            other->parent = nullptr;
    }
    m_popups.erase(std::find_if(m_popups.begin(), m_popups.end(),
                                [popup](const auto &candidate) { return candidate.get() == popup; }));
}

void LayerPopups::surfaceConfigured(void * /*data*/, xdg_surface *surface, uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
}

void LayerPopups::popupConfigured(void *data, xdg_popup * /*popup*/, int32_t x, int32_t y, int32_t /*width*/,
                                  int32_t /*height*/)
{
    auto *popup = static_cast<Popup *>(data);
    popup->placed = QPoint(x, y);
    popup->configured = true;
    // Where the compositor flipped or slid it, Qt learns the place, so that the pointer's positions
    // map onto the entries.
    const QPoint at = popup->owner->originOf(popup->parent) + popup->placed;
    QPointer<QWidget> widget = popup->widget;
    QMetaObject::invokeMethod(
        popup->owner,
        [widget, at] {
            if (widget && widget->pos() != at)
                widget->move(at);
        },
        Qt::QueuedConnection);
}

void LayerPopups::popupDone(void *data, xdg_popup * /*popup*/)
{
    // A click outside, or the compositor's own reasons: the menu closes as it would on X11.
    auto *popup = static_cast<Popup *>(data);
    QPointer<QWidget> widget = popup->widget;
    QMetaObject::invokeMethod(
        popup->owner,
        [widget] {
            if (widget)
                widget->close();
        },
        Qt::QueuedConnection);
}

void LayerPopups::popupRepositioned(void * /*data*/, xdg_popup * /*popup*/, uint32_t /*token*/) {}

} // namespace nimbara

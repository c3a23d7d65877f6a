#include "PointerMotion.h"

#include "X11.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace nimbara {

PointerMotion::PointerMotion(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (!xinput || !xinput->present)
        return;
    // Raw events need 2.1 or later; Qt has agreed on a version for this connection already, and
    // asking again only tells it.
    auto *version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool raw = version && (version->major_version > 2 ||
                                 (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (raw)
        m_opcode = xinput->major_opcode;
}

PointerMotion::~PointerMotion()
{
    stop();
}

bool PointerMotion::start()
{
    if (m_watching)
        return true;
    if (m_opcode == 0)
        return false;
    m_watching = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
    select(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION);
    return true;
}

void PointerMotion::stop()
{
    if (!m_watching)
        return;
    m_watching = false;
    select(0);
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void PointerMotion::select(std::uint32_t mask)
{
    xcb_connection_t *c = x11::connection();
    const std::uint32_t root = x11::rootWindow();
    if (!c || root == XCB_WINDOW_NONE)
        return;
    // The master pointers only: Qt's own selections on the root window name every device.
    struct
    {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_input_xi_select_events(c, root, 1, &selection.head);
    xcb_flush(c);
}

bool PointerMotion::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_watching || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_ge_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != m_opcode)
        return false;
    if (event->event_type == XCB_INPUT_RAW_MOTION) {
        emit moved(QCursor::pos());
    } else if (event->event_type == XCB_INPUT_MOTION) {
        const auto *motion = reinterpret_cast<const xcb_input_motion_event_t *>(event);
        // The root position counts in device pixels, as a 16.16 fixed-point number.
        const QPoint native(motion->root_x >> 16, motion->root_y >> 16);
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->handle()->geometry().contains(native)) {
                emit moved(QHighDpi::fromNativeGlobalPosition(native, screen));
                return false;
            }
        }
        emit moved(QCursor::pos());
    }
    // Qt may have asked for some of them on its own.
    return false;
}

} // namespace nimbara

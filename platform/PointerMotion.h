#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>

#include <cstdint>

namespace nimbara {

// Tells when the pointer moves anywhere on the screen, for as long as it is wanted, without a timer:
// the X server's input events (XInput 2: the devices' raw motion, and the motion that reaches the
// root window, as a warp's does), selected on the root window only while watching. Where there is no
// X server with XInput 2 (offscreen, Wayland), start() returns false and nothing is reported.
//
// The root window's motion carries where the pointer was, in order with the windows' own enter,
// leave and motion events; raw motion carries no position, so the pointer is asked where it is.
class PointerMotion : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PointerMotion)

public:
    explicit PointerMotion(QObject *parent = nullptr);
    ~PointerMotion() override;

    bool start();
    void stop();
    bool isWatching() const { return m_watching; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // In Qt's global coordinates.
    void moved(const QPoint &position);

private:
    void select(std::uint32_t mask);

    bool m_watching = false;
    // XInput's major opcode on this connection; 0 where there is no XInput 2.
    std::uint8_t m_opcode = 0;
};

} // namespace nimbara

#include "Animator.h"

#include "WindowSystem.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace nimbara {

namespace {
const QString kFadeName = QStringLiteral("nimbara-fade");
QList<QPointer<QPropertyAnimation>> g_fades;

struct Target
{
    QObject *object = nullptr;
    QByteArray property;
};

Target targetOf(const QWidget *widget, bool create)
{
    auto w = const_cast<QWidget *>(widget);
    if (w->isWindow()) {
        if (platformSetsWindowOpacity())
            return {w, QByteArrayLiteral("windowOpacity")};
        // Where the platform cannot (a Wayland compositor takes no opacity from a client), the
        // window's content fades instead, with the same duration and curve.
        w = w->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        if (!w)
            return {};
    }
    auto effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect && create) {
        effect = new QGraphicsOpacityEffect(w);
        effect->setOpacity(1.0);
        w->setGraphicsEffect(effect);
    }
    return {effect, QByteArrayLiteral("opacity")};
}

QPropertyAnimation *runningFade(const Target &target)
{
    if (!target.object)
        return nullptr;
    // A finished fade lingers until its deferred deletion.
    const auto fades =
        target.object->findChildren<QPropertyAnimation *>(kFadeName, Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation *fade : fades) {
        if (fade->state() == QAbstractAnimation::Running)
            return fade;
    }
    return nullptr;
}

void stopFade(const Target &target)
{
    if (QPropertyAnimation *fade = runningFade(target)) {
        fade->stop();
        delete fade;
    }
}

// A window's content that stands in for the window's own opacity goes back to painting straight
// once it is fully opaque: its elements keep effects of their own, and nested effects cost a
// repaint through pixmaps at every frame.
void dropOpaqueContentEffect(QWidget *window)
{
    if (!window->isWindow() || platformSetsWindowOpacity())
        return;
    const Target target = targetOf(window, false);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(target.object);
    if (!effect || runningFade(target) || effect->opacity() < 1.0)
        return;
    if (auto *content = qobject_cast<QWidget *>(effect->parent()))
        content->setGraphicsEffect(nullptr);
}
} // namespace

Animator *Animator::instance()
{
    static Animator animator;
    return &animator;
}

qreal Animator::opacity(const QWidget *widget)
{
    const Target target = targetOf(widget, false);
    return target.object ? target.object->property(target.property.constData()).toReal() : 1.0;
}

void Animator::setOpacity(QWidget *widget, qreal value)
{
    const Target target = targetOf(widget, true);
    if (!target.object)
        return;
    stopFade(target);
    target.object->setProperty(target.property.constData(), value);
    dropOpaqueContentEffect(widget);
    emit instance()->opacityChanged(widget);
}

void Animator::animateOpacity(QWidget *widget, qreal value)
{
    const Target target = targetOf(widget, true);
    if (!target.object)
        return;
    stopFade(target);
    const qreal from = opacity(widget);
    if (qFuzzyCompare(1.0 + from, 1.0 + value))
        return;
    auto fade = new QPropertyAnimation(target.object, target.property, target.object);
    fade->setObjectName(kFadeName);
    fade->setDuration(kDurationMs);
    fade->setStartValue(from);
    fade->setEndValue(value);
    QPointer<QWidget> guard(widget);
    connect(fade, &QVariantAnimation::valueChanged, instance(), [guard] {
        if (guard)
            emit instance()->opacityChanged(guard);
    });
    connect(fade, &QAbstractAnimation::finished, instance(), [guard] {
        // After the fade has let go of the effect.
        QMetaObject::invokeMethod(
            instance(),
            [guard] {
                if (guard)
                    dropOpaqueContentEffect(guard);
            },
            Qt::QueuedConnection);
    });
    g_fades.removeAll(nullptr);
    g_fades.append(fade);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

bool Animator::isAnimating(const QWidget *widget)
{
    return runningFade(targetOf(widget, false)) != nullptr;
}

void Animator::finishAll()
{
    const auto fades = g_fades;
    g_fades.clear();
    for (const QPointer<QPropertyAnimation> &fade : fades) {
        if (fade && fade->state() == QAbstractAnimation::Running)
            fade->setCurrentTime(fade->totalDuration());
    }
}

} // namespace nimbara

#include "ShapeMask.h"

#include "Animator.h"
#include "BackingBox.h"
#include "TextLine.h"
#include "WarningMark.h"
#include "WarningSign.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTimer>

namespace nimbara {

namespace {
// The pixels a path covers, as a fill without antialiasing covers them. Scan-converted here, on the
// main thread alone: a raster fill of large glyphs into a bitmap would split its spans over Qt's
// painting threads and wake them each time the clock line turns.
QRegion regionOf(const QPainterPath &path)
{
    QRegion region;
    const QList<QPolygonF> polygons = path.toFillPolygons();
    for (const QPolygonF &polygon : polygons)
        region += QRegion(polygon.toPolygon(), path.fillRule());
    return region;
}

QRegion shownRegion(const QWidget *window, const QWidget *parent, QHash<const QObject *, LineShape> &lines)
{
    QRegion shown;
    for (QObject *object : parent->children()) {
        auto child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || child->isHidden() || Animator::opacity(child) <= 0.0)
            continue;
        const QPoint offset = child->mapTo(window, QPoint(0, 0));
        const QRect frame(offset, child->size());
        if (auto line = qobject_cast<TextLine *>(child)) {
            // A few milliseconds for a line of large glyphs: computed again only when what the
            // line draws changed, not for every repaint or step of a fade.
            LineShape &cached = lines[line];
            const LineShape key{line->text(), line->font(), line->contentsRect(), line->alignment(), {}};
            if (!cached.sameLine(key)) {
                QPainterPathStroker stroker;
                stroker.setWidth(2 * TextLine::kOutlineWidth + 2);
                stroker.setJoinStyle(Qt::RoundJoin);
                const QPainterPath glyphs = line->textPath();
                cached = key;
                // Two regions united: QPainterPath::united() would compute the union with a path
                // clipper, tens of milliseconds for one line of large glyphs.
                cached.region = (regionOf(glyphs) + regionOf(stroker.createStroke(glyphs))) & line->rect();
            }
            shown += cached.region.translated(offset);
        } else if (auto box = qobject_cast<BackingBox *>(child)) {
            QPainterPath rounded;
            rounded.addRoundedRect(QRectF(frame), box->cornerRadius(), box->cornerRadius());
            shown += regionOf(rounded);
        } else if (qobject_cast<WarningMark *>(child)) {
            // The sign filled, with the width of its outline around it.
            QPainterPathStroker stroker;
            stroker.setWidth(2);
            const QPainterPath sign = warningSignPath(QRectF(frame));
            shown += regionOf(sign) + regionOf(stroker.createStroke(sign));
        } else if (qobject_cast<QAbstractButton *>(child)) {
            shown += frame;
        } else {
            shown += shownRegion(window, child, lines);
        }
    }
    return shown;
}
} // namespace

ShapeMask::ShapeMask(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &ShapeMask::apply);
    m_window->installEventFilter(this);
    const auto elements = m_window->findChildren<QWidget *>();
    for (QWidget *element : elements)
        element->installEventFilter(this);
    connect(Animator::instance(), &Animator::opacityChanged, this, [this](QWidget *widget) {
        if (widget == m_window || m_window->isAncestorOf(widget))
            schedule();
    });
    // A window that loses its compositing manager while shown gets its shape without waiting
    // for a repaint.
    schedule();
}

ShapeMask::~ShapeMask() = default;

QRegion ShapeMask::visibleRegion() const
{
    return shownRegion(m_window, m_window, m_lines) & m_window->rect();
}

void ShapeMask::apply()
{
    QRegion region = visibleRegion();
    // An empty mask would mean no mask at all, that is the whole rectangle.
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);
    const QRegion previous = m_window->mask();
    if (region == previous)
        return;
    m_window->setMask(region);
    // What the new shape uncovers was never painted (the X server shows no backing there): paint it.
    m_window->update(region - previous);
}

bool ShapeMask::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::FontChange:
        schedule();
        break;
    default:
        break;
    }
    return false;
}

void ShapeMask::schedule()
{
    if (!m_timer->isActive())
        m_timer->start();
}

} // namespace nimbara

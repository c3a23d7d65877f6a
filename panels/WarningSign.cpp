#include "WarningSign.h"

#include <QPainter>

#include <algorithm>

namespace nimbara {

QColor warningColour(Warning::Severity severity)
{
    switch (severity) {
    case Warning::Severity::Extreme:
        return QColor(0xd9, 0x1e, 0x18);
    case Warning::Severity::Severe:
        return QColor(0xff, 0x8c, 0x00);
    case Warning::Severity::Moderate:
        return QColor(0xff, 0xd4, 0x00);
    case Warning::Severity::Minor:
    case Warning::Severity::Unknown:
        break;
    }
    return QColor(0x9e, 0x9e, 0x9e);
}

QPainterPath warningSignPath(const QRectF &square)
{
    // An equilateral-looking triangle standing on the square's bottom edge, inset for the outline.
    const qreal inset = std::max(1.0, square.width() / 12.0);
    const QRectF r = square.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

void paintWarningSign(QPainter &painter, const QRectF &square, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal outline = std::max(1.0, square.width() / 12.0);
    painter.setPen(QPen(Qt::black, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(colour);
    painter.drawPath(warningSignPath(square));
    // The exclamation mark: a bar and a dot in the lower two thirds, black like the outline.
    const qreal x = square.center().x();
    const qreal w = std::max(1.0, square.width() / 9.0);
    const qreal top = square.top() + square.height() * 0.38;
    const qreal barBottom = square.top() + square.height() * 0.68;
    const qreal dot = square.top() + square.height() * 0.78;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(x - w / 2, top, w, barBottom - top), w / 2, w / 2);
    painter.drawEllipse(QPointF(x, dot), w * 0.6, w * 0.6);
    painter.restore();
}

} // namespace nimbara

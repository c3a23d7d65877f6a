#include "WarningMark.h"

#include "WarningSign.h"

#include <QPainter>

#include <algorithm>

namespace nimbara {

WarningMark::WarningMark(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    hide();
}

WarningMark::~WarningMark() = default;

void WarningMark::showWarning(std::optional<Warning::Severity> severity, const QString &headline)
{
    m_severity = severity;
    setToolTip(headline);
    setAccessibleName(headline);
    setVisible(severity.has_value());
    update();
}

QColor WarningMark::colour() const
{
    return m_severity ? warningColour(*m_severity) : QColor();
}

void WarningMark::paintEvent(QPaintEvent * /*event*/)
{
    if (!m_severity)
        return;
    QPainter painter(this);
    const qreal side = std::min(width(), height());
    paintWarningSign(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), colour());
}

} // namespace nimbara

#include "WXDesktopWindow.h"

#include "ui_WXDesktopWindow.h"

#include "HttpRequest.h"
#include "ServiceExchange.h"
#include "WXWeather.h"
#include "WarningMark.h"

#include <algorithm>
#include <cmath>

using namespace nimbara;

void WXDesktopWindow::askForWarnings()
{
    QMetaObject::invokeMethod(this, &WXDesktopWindow::fetchWarnings, Qt::QueuedConnection);
}

void WXDesktopWindow::fetchWarnings()
{
    // The warnings are for the place whose weather the lines show; before any, there is no place.
    if (!weatherLocation)
        return;
    const QDateTime now = m_environment.now();
    const bool samePlace =
        m_warningsPlace && m_warningsPlace->distanceTo(*weatherLocation) <= kMovedDistanceMeters;
    if (samePlace && m_warningsAskedAt.isValid() &&
        m_warningsAskedAt.secsTo(now) < kWarningsIntervalSeconds && m_warningsAskedAt <= now)
        return;
    // Another place's warnings are not this one's: gone at once, not when the answer comes.
    if (!samePlace && !m_shown.warnings().isEmpty())
        setShownWeather(m_shown.withWarnings({}));
    m_warningsPlace = *weatherLocation;
    m_warningsAskedAt = now;
    m_warningsRequest->get(
        WXWeather::alertsAddress(weatherLocation->latitude(), weatherLocation->longitude()).toUtf8(),
        exchange::timeoutMs(), kWarningsMaxBytes);
}

void WXDesktopWindow::showWarningsAnswer(const QByteArray &body, const QGeoCoordinate &place)
{
    // A failed or unreadable answer keeps what is shown; the next ask comes on a later tick.
    const std::optional<Warnings> warnings = warningsOfAnswer(body);
    if (!warnings || !weatherLocation || place.distanceTo(*weatherLocation) > kMovedDistanceMeters)
        return;
    setShownWeather(m_shown.withWarnings(activeWarnings(*warnings, m_environment.now())));
}

void WXDesktopWindow::placeWarningMark()
{
    m_warningMark->showWarning(m_shown.markedSeverity(), m_shown.markText());
    const QRect line = ui->title->geometry();
    const QRectF ink = ui->title->textPath().boundingRect();
    const int side =
        std::max(8, int(std::lround((ink.isEmpty() ? line.height() * 0.6 : ink.height()) * 0.9)));
    const int gap = std::max(2, side / 4);
    const bool leftAligned = ui->title->alignment() & Qt::AlignLeft;
    // Beside the text on the open side; held inside the view where the text fills the line.
    int x = leftAligned ? line.left() + int(std::ceil(ink.right())) + gap
                        : line.left() + int(std::floor(ink.left())) - gap - side;
    x = std::clamp(x, 0, std::max(0, ui->mainView->width() - side));
    const int y = line.top() + int(std::lround(ink.isEmpty() ? (line.height() - side) / 2.0
                                                             : ink.center().y() - side / 2.0));
    m_warningMark->setGeometry(x, y, side, side);
}

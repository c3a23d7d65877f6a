#include "WXDesktopWindow.h"

#include "ui_WXDesktopWindow.h"

#include "Forecast.h"
#include "ToolTipText.h"
#include "WeatherTexts.h"

#include <QHelpEvent>
#include <QToolTip>

namespace {

// Answers the weather line's tooltip requests with a text made at that moment, so that the age it
// tells is the age at the time of hovering.
class WeatherLineToolTip : public QObject
{
public:
    WeatherLineToolTip(WXDesktopWindow *window, QWidget *line)
        : QObject(line)
        , window(window)
        , line(line)
    {
        line->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != line || event->type() != QEvent::ToolTip)
            return false;
        const QString text = window->weatherLineToolTip();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            // The provider's name comes from the network: escaped, and never broken inside a word.
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), nimbara::toolTipText(text),
                               line);
        return true;
    }

private:
    WXDesktopWindow *const window;
    QWidget *const line;
};

} // namespace

QString WXDesktopWindow::weatherLineToolTip() const
{
    QString freshness;
    if (m_shown.reading()) {
        const Forecast &forecast = m_shown.reading()->forecast;
        const QDateTime now = m_environment.now();
        freshness = nimbara::freshnessText(forecast, now);
        // Rain on its way is worth saying where people look; a dry hour is not.
        if (nimbara::nextHourWet(forecast, now)) {
            const QString nextHour = nimbara::nextHourText(forecast, now);
            freshness = freshness.isEmpty() ? nextHour : nextHour + u'\n' + freshness;
        }
    }
    const QDateTime since = m_shown.unreachableSince();
    if (!since.isValid())
        return freshness;
    const QString unreachable = nimbara::unreachableText(since);
    return freshness.isEmpty() ? unreachable : unreachable + u'\n' + freshness;
}

void WXDesktopWindow::installWeatherLineToolTip()
{
    // The widget is seldom the active window: its tooltip must show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    new WeatherLineToolTip(this, ui->title);
}

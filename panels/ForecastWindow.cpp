#include "ForecastWindow.h"

#include "Forecast.h"
#include "ForecastChart.h"
#include "ForecastDetails.h"
#include "ForecastWeek.h"
#include "Localized.h"
#include "NextHourStrip.h"
#include "PanelAccessible.h"
#include "PanelDialog.h"
#include "PanelKeys.h"
#include "WarningList.h"
#include "WeatherTexts.h"
#include "ui_ForecastWindow.h"

#include <QTimer>

using nimbara::localized;

namespace {

// Today in the place's calendar, which the days of the forecast follow: the clock read at the
// place's offset from UTC, as the reading's times give it.
QDate todayAtThePlace(const Forecast &forecast, const QDateTime &now)
{
    QDateTime placeTime = forecast.updated;
    if (!placeTime.isValid() && !forecast.hourly.isEmpty())
        placeTime = forecast.hourly.first().time;
    return placeTime.isValid() ? now.toOffsetFromUtc(placeTime.offsetFromUtc()).date() : now.date();
}

} // namespace

ForecastWindow::ForecastWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::ForecastWindow>())
{
    nimbara::installPanelAccessibility();
    m_ui->setupUi(this);
    // Above everything else: a warning is what the panel is opened for while there is one.
    m_warnings = new nimbara::WarningList(this);
    m_ui->windowLayout->insertWidget(0, m_warnings);
    // The day's details under how the air feels; the next hour right above the hours that follow it.
    m_dayDetails = new nimbara::ForecastDetails(this);
    m_ui->windowLayout->insertWidget(m_ui->windowLayout->indexOf(m_ui->details) + 1, m_dayDetails);
    m_nextHour = new nimbara::NextHourStrip(this);
    m_ui->windowLayout->insertWidget(m_ui->windowLayout->indexOf(m_ui->chart), m_nextHour);
    m_minutes = new QTimer(this);
    m_minutes->setInterval(60 * 1000);
    connect(m_minutes, &QTimer::timeout, this, &ForecastWindow::tick);
    // Hiding the panel must never end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(localized("FORECAST_WINDOW_TITLE"));
    new nimbara::PanelKeys(this);
    new nimbara::PanelDialog(this);
    nimbara::PanelDialog::addCloseButton(this, m_ui->windowLayout);
    showWeather();
}

ForecastWindow::~ForecastWindow() = default;

void ForecastWindow::setWeather(const QVariant &data, bool celsius)
{
    m_data = data;
    m_celsius = celsius;
    showWeather();
}

void ForecastWindow::setNotice(const QString &notice)
{
    m_notice = notice;
    showWeather();
}

void ForecastWindow::setServiceUnreachableSince(const QDateTime &since)
{
    m_unreachableSince = since;
    showWeather();
}

void ForecastWindow::setWarnings(const nimbara::Warnings &warnings)
{
    m_warnings->setWarnings(warnings);
}

void ForecastWindow::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    showWeather();
}

QString ForecastWindow::placeText() const
{
    return m_ui->place->text();
}

QString ForecastWindow::updatedText() const
{
    return m_ui->updated->text();
}

QString ForecastWindow::todayText() const
{
    return m_ui->today->text();
}

QString ForecastWindow::sunText() const
{
    return m_ui->sun->text();
}

QString ForecastWindow::unreachableText() const
{
    return m_ui->unreachable->isVisibleTo(this) ? m_ui->unreachable->text() : QString();
}

QString ForecastWindow::detailsText() const
{
    return m_ui->details->text();
}

void ForecastWindow::tick()
{
    showWeather();
}

bool ForecastWindow::ticking() const
{
    return m_minutes->isActive();
}

void ForecastWindow::showEvent(QShowEvent *event)
{
    // The age of the reading has grown while the panel was hidden.
    showWeather();
    m_minutes->start();
    QWidget::showEvent(event);
}

void ForecastWindow::hideEvent(QHideEvent *event)
{
    m_minutes->stop();
    QWidget::hideEvent(event);
}

void ForecastWindow::changeEvent(QEvent *event)
{
    // A new desktop theme: the old-reading colour follows it.
    if (event->type() == QEvent::PaletteChange)
        showWeather();
    QWidget::changeEvent(event);
}

void ForecastWindow::showWeather()
{
    // Under a notice the lines show no weather, and neither does the panel.
    const Forecast forecast = Forecast::fromData(m_notice.isEmpty() ? m_data : QVariant());
    const QDateTime now = m_now();
    m_old = forecast.isOld(now);
    m_ui->place->setText(m_notice.isEmpty() ? forecast.location : m_notice);
    m_ui->updated->setText(nimbara::freshnessText(forecast, now));
    // An old reading stands out in the theme's own warning-like colour.
    QPalette updatedColours = palette();
    if (m_old)
        updatedColours.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    m_ui->updated->setPalette(updatedColours);
    QFont updatedFont = font();
    updatedFont.setBold(m_old);
    m_ui->updated->setFont(updatedFont);
    m_ui->unreachable->setText(m_unreachableSince.isValid() ? nimbara::unreachableText(m_unreachableSince)
                                                            : QString());
    m_ui->unreachable->setPalette(updatedColours);
    m_ui->unreachable->setFont(updatedFont);
    m_ui->unreachable->setVisible(m_unreachableSince.isValid());

    m_ui->today->setText(forecast.high && forecast.low
                             ? localized("TODAY_HIGH_LOW")
                                   .arg(nimbara::degreesText(forecast.high->in(m_celsius)),
                                        nimbara::degreesText(forecast.low->in(m_celsius)))
                             : QString());
    m_ui->sun->setText(!forecast.sunrise.isEmpty() && !forecast.sunset.isEmpty()
                           ? localized("SUNRISE_SUNSET").arg(forecast.sunrise, forecast.sunset)
                           : QString());
    m_ui->details->setText(nimbara::detailsText(forecast, m_celsius, locale()));
    m_ui->details->setVisible(!m_ui->details->text().isEmpty());
    m_dayDetails->setForecast(forecast, m_celsius, locale());
    m_nextHour->setForecast(forecast, now);
    m_ui->chart->setForecast(forecast, m_celsius);
    m_ui->week->setForecast(forecast, m_celsius, todayAtThePlace(forecast, now));
    m_ui->week->setVisible(!forecast.daily.isEmpty());
}

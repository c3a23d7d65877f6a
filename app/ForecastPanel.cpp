#include "ForecastPanel.h"

#include "ForecastWindow.h"
#include "PanelDialog.h"
#include "WXDesktopWindow.h"

ForecastPanel::ForecastPanel(const WXDesktopWindow *widget, QObject *parent)
    : QObject(parent)
    , m_widget(widget)
{
    connect(widget, &WXDesktopWindow::weatherDidChange, this, &ForecastPanel::showWeather);
}

ForecastPanel::~ForecastPanel() = default;

void ForecastPanel::open()
{
    if (!m_window) {
        m_window = std::make_unique<ForecastWindow>();
        showWeather();
    }
    nimbara::PanelDialog::present(m_window.get());
}

void ForecastPanel::toggle()
{
    if (m_window && m_window->isVisible())
        m_window->hide();
    else
        open();
}

void ForecastPanel::showWeather()
{
    // Until the panel is first opened there is nothing to keep in step.
    if (!m_window)
        return;
    const nimbara::ShownWeather &shown = m_widget->shownWeather();
    m_window->setServiceUnreachableSince(shown.unreachableSince());
    m_window->setNotice(shown.showsReading() ? QString() : shown.weatherLine() + u'\n' + shown.placeLine());
    m_window->setWeather(shown.weatherData(), shown.celsius());
    m_window->setWarnings(shown.warnings());
}

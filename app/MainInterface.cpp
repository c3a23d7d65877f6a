#include "MainInterface.h"

#include "ForecastPanel.h"
#include "Menus.h"
#include "TrayIcon.h"
#include "WXAboutWindow.h"
#include "WXAppDelegate.h"
#include "WXDesktopWindow.h"
#include "WXFeedbackWindow.h"
#include "WXTourWindow.h"
#include "WarningNotifier.h"

MainInterface::MainInterface()
    : m_window(std::make_unique<WXDesktopWindow>())
    , m_tourWindow(std::make_unique<WXTourWindow>())
    , m_aboutWindow(std::make_unique<WXAboutWindow>())
    , m_feedbackWindow(std::make_unique<WXFeedbackWindow>())
    , m_forecastPanel(std::make_unique<ForecastPanel>(m_window.get()))
    , m_menus(std::make_unique<Menus>(m_window.get(), m_forecastPanel.get(), m_tourWindow.get(),
                                      m_aboutWindow.get(), m_feedbackWindow.get()))
    , m_trayIcon(std::make_unique<TrayIcon>(m_window.get(), m_menus->menu()))
    , m_delegate(std::make_unique<WXAppDelegate>())
    , m_warningNotifier(std::make_unique<WarningNotifier>(m_window.get()))
{
    m_warningNotifier->addMenuTo(m_menus->menu(), m_menus->startAtLogin());
    QObject::connect(m_trayIcon.get(), &TrayIcon::clicked, m_forecastPanel.get(), &ForecastPanel::toggle);
    m_delegate->window = m_window.get();
    m_delegate->tourWindow = m_tourWindow.get();
    static_cast<WXTourWindow *>(m_tourWindow.get())->setAnchor(m_window.get());
    m_delegate->quickTour = m_menus->quickTour();
    // The tour and the About panel set their texts as they are built.
    m_window->awakeFromNib();
}

MainInterface::~MainInterface() = default;

PlaceChooser *MainInterface::placeChooser() const
{
    return m_menus->placeChooser();
}

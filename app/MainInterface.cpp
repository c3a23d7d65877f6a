#include "MainInterface.h"

#include "ForecastPanel.h"
#include "Menus.h"
#include "PanelDialog.h"
#include "SingleInstance.h"
#include "StatusLine.h"
#include "TrayIcon.h"
#include "WXAboutWindow.h"
#include "WXAppDelegate.h"
#include "WXDesktopWindow.h"
#include "WXFeedbackWindow.h"
#include "WXTourWindow.h"
#include "WarningNotifier.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

MainInterface::MainInterface()
    : m_window(std::make_unique<WXDesktopWindow>())
    , m_forecastPanel(std::make_unique<ForecastPanel>(m_window.get()))
    , m_menus(std::make_unique<Menus>(
          m_window.get(), m_forecastPanel.get(), [this] { return tourWindow(); },
          [this] { return aboutWindow(); }, [this] { return feedbackWindow(); }))
    , m_trayIcon(std::make_unique<TrayIcon>(m_window.get(), m_menus->menu()))
    , m_delegate(std::make_unique<WXAppDelegate>())
    , m_warningNotifier(std::make_unique<WarningNotifier>(m_window.get()))
{
    m_warningNotifier->addMenuTo(m_menus->menu(), m_menus->startAtLogin());
    QObject::connect(m_trayIcon.get(), &TrayIcon::clicked, m_forecastPanel.get(), &ForecastPanel::toggle);
    m_delegate->window = m_window.get();
    m_delegate->buildTourWindow = [this] {
        return tourWindow();
    };
    // The panels open over the widget.
    nimbara::PanelDialog::setAnchor(m_window.get());
    m_delegate->quickTour = m_menus->quickTour();
    // The tour and the About panel set their texts as they are built.
    m_window->awakeFromNib();
}

MainInterface::~MainInterface() = default;

QWidget *MainInterface::tourWindow()
{
    if (!m_tourWindow) {
        m_tourWindow = std::make_unique<WXTourWindow>();
        if (m_delegate)
            m_delegate->tourWindow = m_tourWindow.get();
    }
    return m_tourWindow.get();
}

QWidget *MainInterface::aboutWindow()
{
    if (!m_aboutWindow)
        m_aboutWindow = std::make_unique<WXAboutWindow>();
    return m_aboutWindow.get();
}

QWidget *MainInterface::feedbackWindow()
{
    if (!m_feedbackWindow)
        m_feedbackWindow = std::make_unique<WXFeedbackWindow>();
    return m_feedbackWindow.get();
}

void MainInterface::answerCommands(nimbara::SingleInstance *instance)
{
    instance->statusLine = [this] {
        return nimbara::statusLine(m_window->shownWeather(), m_window->weatherLineToolTip());
    };
    QObject::connect(instance, &nimbara::SingleInstance::commandRequested, m_menus.get(),
                     [this](const QString &verb) {
                         if (verb == QLatin1String("forecast"))
                             m_menus->forecast()->trigger();
                         else if (verb == QLatin1String("choose-place"))
                             m_menus->choosePlace()->trigger();
                         else if (verb == QLatin1String("menu"))
                             m_menus->menu()->popup(menuPoint());
                     });
}

QPoint MainInterface::menuPoint() const
{
    // A Wayland client learns where the pointer is only while it is over one of its surfaces: with
    // the pointer elsewhere (a key binding's), the menu opens over the widget's middle instead.
    if (QGuiApplication::platformName() == QLatin1String("wayland") && !m_window->underMouse())
        return m_window->mapToGlobal(m_window->rect().center());
    return QCursor::pos();
}

PlaceChooser *MainInterface::placeChooser() const
{
    return m_menus->placeChooser();
}

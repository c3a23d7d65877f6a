#pragma once

#include <memory>

class ForecastPanel;
class WXAboutWindow;
class WXFeedbackWindow;
class WXTourWindow;
class QPoint;
class Menus;
class PlaceChooser;
class QWidget;
class TrayIcon;
class WXAppDelegate;
class WXDesktopWindow;
class WarningNotifier;

namespace nimbara {
class SingleInstance;
}

// The loaded interface definition: the windows, the menu, the tray icon and the application
// delegate, created and connected in the order the application starts (each window finishes its own
// start-up before the delegate's launch handler runs). It owns them all for the life of the process.
class MainInterface
{
public:
    MainInterface();
    ~MainInterface();
    MainInterface(const MainInterface &) = delete;
    MainInterface &operator=(const MainInterface &) = delete;

    WXDesktopWindow *window() const { return m_window.get(); }
    // The tour, About and Feedback windows are built when first asked for (to be shown): most runs
    // never open them, and built at start they would hold their widgets, texts and pictures for the
    // life of the process.
    QWidget *tourWindow();
    QWidget *aboutWindow();
    QWidget *feedbackWindow();
    PlaceChooser *placeChooser() const;
    ForecastPanel *forecastPanel() const { return m_forecastPanel.get(); }
    Menus *menus() const { return m_menus.get(); }
    // A left click on it opens or closes the Forecast panel.
    TrayIcon *trayIcon() const { return m_trayIcon.get(); }
    WXAppDelegate *delegate() const { return m_delegate.get(); }
    // Tells of new and upgraded warnings; its submenu sits in the menu above Start at login.
    WarningNotifier *warningNotifier() const { return m_warningNotifier.get(); }

    // Answers the command line's verbs that later starts send through the single-instance channel:
    // the Forecast panel, the place chooser, the menu at the pointer, and what the widget shows.
    void answerCommands(nimbara::SingleInstance *instance);

private:
    // Where the menu verb opens the menu: at the pointer.
    QPoint menuPoint() const;

    std::unique_ptr<WXDesktopWindow> m_window;
    std::unique_ptr<WXTourWindow> m_tourWindow;
    std::unique_ptr<WXAboutWindow> m_aboutWindow;
    std::unique_ptr<WXFeedbackWindow> m_feedbackWindow;
    std::unique_ptr<ForecastPanel> m_forecastPanel;
    std::unique_ptr<Menus> m_menus;
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<WXAppDelegate> m_delegate;
    std::unique_ptr<WarningNotifier> m_warningNotifier;
};

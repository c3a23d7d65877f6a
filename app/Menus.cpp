#include "Menus.h"

#include "Autostart.h"
#include "ForecastPanel.h"
#include "Localized.h"
#include "PanelDialog.h"
#include "PlaceChooser.h"
#include "SettingsStore.h"
#include "WXDesktopWindow.h"
#include "WXTourWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>

using nimbara::localized;
using nimbara::SettingsStore;
namespace key = nimbara::key;

Menus::Menus(WXDesktopWindow *window, ForecastPanel *forecastPanel, WindowSource tourWindow,
             WindowSource aboutWindow, WindowSource feedbackWindow, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_menu(std::make_unique<QMenu>())
{
    m_forecast = m_menu->addAction(localized("FORECAST_MENU"));
    connect(m_forecast, &QAction::triggered, forecastPanel, &ForecastPanel::open);
    m_menu->addSeparator();
    m_about = m_menu->addAction(localized("ABOUT_MENU"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this,
            [aboutWindow] { nimbara::PanelDialog::present(aboutWindow()); });
    m_feedback = m_menu->addAction(localized("FEEDBACK_MENU"));
    connect(m_feedback, &QAction::triggered, this,
            [feedbackWindow] { nimbara::PanelDialog::present(feedbackWindow()); });
    m_quickTour = m_menu->addAction(QString());
    connect(m_quickTour, &QAction::triggered, this, [tourWindow] {
        QWidget *window = tourWindow();
        if (auto tour = qobject_cast<WXTourWindow *>(window))
            tour->showFromStart();
        else
            window->show();
    });
    m_menu->addSeparator();

    m_locationMenu = m_menu->addMenu(localized("LOCATION_MENU"));
    m_locationGroup = new QActionGroup(this);
    m_locationGroup->setExclusive(true);
    auto radio = [this](const QString &text) {
        QAction *action = m_locationMenu->addAction(text);
        action->setCheckable(true);
        m_locationGroup->addAction(action);
        return action;
    };
    m_automaticLocation = radio(localized("LOCATION_AUTOMATIC_MENU"));
    m_approximateLocation = radio(localized("LOCATION_APPROXIMATE_MENU"));
    m_chosenPlace = radio(QString());
    m_customLocation = radio(localized("LOCATION_CUSTOM_MENU"));
    // A hand-written source cannot be made again from the menu; it is only shown.
    m_customLocation->setEnabled(false);
    m_locationMenu->addSeparator();
    m_choosePlace = m_locationMenu->addAction(localized("LOCATION_CHOOSE_MENU"));
    connect(m_automaticLocation, &QAction::triggered, this,
            [this] { useLocationSource(QString(), QString()); });
    connect(m_approximateLocation, &QAction::triggered, this,
            [this] { useLocationSource(WXDesktopWindow::kNetworkPositionSource, QString()); });
    // The chosen place is already in use when its item can be triggered.
    connect(m_chosenPlace, &QAction::triggered, this, &Menus::showLocationSource);
    connect(m_choosePlace, &QAction::triggered, this, [this] { placeChooser()->showEmpty(); });
    // The settings file may have been edited, and the service's answer may have changed.
    connect(m_locationMenu, &QMenu::aboutToShow, this, &Menus::showLocationSource);
    showLocationSource();

    m_startAtLogin = m_menu->addAction(localized("START_AT_LOGIN"));
    m_startAtLogin->setCheckable(true);
    m_startAtLogin->setChecked(nimbara::Autostart::isEnabled());
    connect(m_startAtLogin, &QAction::triggered, this, [this](bool checked) {
        nimbara::Autostart::setEnabled(checked);
        m_startAtLogin->setChecked(nimbara::Autostart::isEnabled());
    });
    // The desktop's own settings may switch the entry too: read it whenever the menu opens.
    connect(m_menu.get(), &QMenu::aboutToShow, this,
            [this] { m_startAtLogin->setChecked(nimbara::Autostart::isEnabled()); });
    m_quit = m_menu->addAction(localized("QUIT_MENU"));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    window->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(window, &QWidget::customContextMenuRequested, m_menu.get(),
            [this, window](const QPoint &position) { m_menu->popup(window->mapToGlobal(position)); });
}

Menus::~Menus() = default;

PlaceChooser *Menus::placeChooser()
{
    if (m_placeChooser)
        return m_placeChooser.get();
    m_placeChooser = std::make_unique<PlaceChooser>();
    connect(m_placeChooser.get(), &PlaceChooser::placeChosen, this,
            [this](const QString &name, double latitude, double longitude) {
                const auto number = [](double value) {
                    return QString::number(value, 'f', QLocale::FloatingPointShortest);
                };
                useLocationSource(QStringLiteral("fixed:%1,%2").arg(number(latitude), number(longitude)),
                                  name);
            });
    return m_placeChooser.get();
}

void Menus::showLocationSource()
{
    const QString source = SettingsStore::stringForKey(key::positionSource).trimmed();
    const QString name = SettingsStore::stringForKey(key::positionName).trimmed();
    const bool approximate = source == WXDesktopWindow::kNetworkPositionSource;
    const bool chosen = source.startsWith(QLatin1String("fixed:")) && !name.isEmpty();
    const bool custom = !source.isEmpty() && !approximate && !chosen;
    m_chosenPlace->setText(name);
    m_chosenPlace->setVisible(chosen);
    m_customLocation->setVisible(custom);
    m_approximateLocation->setText(approximate && m_window->locationUnknown
                                       ? localized("LOCATION_APPROXIMATE_UNKNOWN_MENU")
                                       : localized("LOCATION_APPROXIMATE_MENU"));
    QAction *current = source.isEmpty() ? m_automaticLocation
                       : approximate    ? m_approximateLocation
                       : chosen         ? m_chosenPlace
                                        : m_customLocation;
    current->setChecked(true);
}

void Menus::useLocationSource(const QString &source, const QString &name)
{
    if (source.isEmpty())
        SettingsStore::removeKey(key::positionSource);
    else
        SettingsStore::setString(key::positionSource, source);
    if (name.isEmpty())
        SettingsStore::removeKey(key::positionName);
    else
        SettingsStore::setString(key::positionName, name);
    SettingsStore::synchronize();
    m_window->changeLocationSource();
    showLocationSource();
}

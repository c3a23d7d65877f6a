#pragma once

#include <QObject>

#include <memory>

class ForecastWindow;
class WXDesktopWindow;

// The Forecast panel's life: made the first time it is opened (most sessions never open it), kept in
// step with what the widget shows from then on, hidden when closed and shown again as it was.
class ForecastPanel : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ForecastPanel)

public:
    explicit ForecastPanel(const WXDesktopWindow *widget, QObject *parent = nullptr);
    ~ForecastPanel() override;

    // Null until first opened.
    ForecastWindow *window() const { return m_window.get(); }

public slots:
    // Brings the panel to the front, made and filled first if need be.
    void open();
    // Opens the panel, or hides it where it shows.
    void toggle();

private:
    void showWeather();

    const WXDesktopWindow *const m_widget;
    std::unique_ptr<ForecastWindow> m_window;
};

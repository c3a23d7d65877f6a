#pragma once

// What tests replace in the widget and the timers they drive, kept out of its public face: the time
// now, the connectivity probe, the location source, the relaunch's two steps, the clock's and the
// check tick's timers, the wake notices, and the shown weather set directly.

#include "WXDesktopWindow.h"

#include <QTimer>

struct WidgetTestAccess
{
    static std::function<QDateTime()> &now(WXDesktopWindow &w) { return w.m_environment.now; }
    static std::function<bool()> &isConnected(WXDesktopWindow &w) { return w.m_environment.isConnected; }
    static std::function<nimbara::LocationSource *(QObject *)> &makeLocationSource(WXDesktopWindow &w)
    {
        return w.m_environment.makeLocationSource;
    }
    static std::function<bool()> &startRelaunch(WXDesktopWindow &w) { return w.m_environment.startRelaunch; }
    static std::function<void()> &terminate(WXDesktopWindow &w) { return w.m_environment.terminate; }
    static QTimer *clockTimer(WXDesktopWindow &w) { return w.m_clockTimer; }
    static QTimer *checkTimer(WXDesktopWindow &w) { return w.m_checkTimer; }
    static nimbara::WakeMonitor *wakeMonitor(WXDesktopWindow &w) { return w.m_wakeMonitor; }
    // The lines show this weather data as if a weather answer had brought it (a usable one).
    static void showReading(WXDesktopWindow &w, const QVariant &data, bool celsius = true)
    {
        const auto reading = nimbara::ShownWeather::readingOf(data);
        Q_ASSERT(reading);
        w.setShownWeather(w.m_shown.withReading(*reading, celsius));
    }
    // The warnings shown as if an alerts answer had brought them.
    static void showWarnings(WXDesktopWindow &w, const nimbara::Warnings &warnings)
    {
        w.setShownWeather(w.m_shown.withWarnings(warnings));
    }
    static nimbara::HttpRequest *warningsRequest(WXDesktopWindow &w) { return w.m_warningsRequest; }
    static void showNotice(WXDesktopWindow &w, nimbara::ShownWeather::Notice notice)
    {
        w.setShownWeather(w.m_shown.withNotice(notice));
    }
};

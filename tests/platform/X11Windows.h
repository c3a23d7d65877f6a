#pragma once

#include "ProgramOutput.h"

#include <QMap>
#include <QRect>
#include <QString>

// Another process's windows on the test X server, as xdotool finds them.

// The frame of the window with this id on the screen.
inline QRect windowGeometry(const QString &id)
{
    QMap<QString, int> values;
    for (const QString &line : programOutput(
             QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}

// The id of the widget's visible window in the process, not one of the other windows of the same
// name (a tray icon's, the quick tour's): the one kept off the taskbar; empty while there is none.
inline QString widgetWindow(qint64 pid)
{
    const QStringList ids =
        programOutput(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Nimbara$")});
    for (const QString &id : ids) {
        const QStringList state = programOutput(QStringLiteral("xprop"),
                                                {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")});
        if (state.join(u' ').contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
            windowGeometry(id).width() > 100)
            return id;
    }
    return {};
}

#include "StatusLine.h"

#include "ShownWeather.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace nimbara {

QByteArray statusLine(const ShownWeather &shown, const QString &weatherLineToolTip)
{
    QStringList tooltip;
    for (const QString &line : {shown.weatherLine(), shown.placeLine(), weatherLineToolTip}) {
        if (!line.isEmpty())
            tooltip.append(line);
    }
    const QString kind = shown.unreachableSince().isValid() ? QStringLiteral("unreachable")
                         : shown.showsReading()             ? QStringLiteral("weather")
                                                            : QStringLiteral("waiting");
    const QJsonObject status{{QStringLiteral("text"), shown.weatherLine()},
                             {QStringLiteral("tooltip"), tooltip.join(u'\n')},
                             {QStringLiteral("class"), kind}};
    // Compact JSON escapes every line end: the answer stays one line.
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

} // namespace nimbara
